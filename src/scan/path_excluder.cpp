#include "scan/path_excluder.h"

#include <algorithm>

#include "scan/shell_pattern.h"

namespace dirtally::scan {
namespace {

// The plain bytes of `pattern` up to its first wildcard, as they must appear in a match; a
// backslash escape stands for its byte.
std::string plain_beginning(std::string_view pattern) {
  std::string plain;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '*' || c == '?' || c == '[') break;
    if (c == '\\') {
      if (i + 1 == pattern.size()) break;
      plain.push_back(pattern[++i]);
      continue;
    }
    plain.push_back(c);
  }
  return plain;
}

// The plain bytes after the last wildcard; empty when the pattern ends in one (or in an escape,
// which is rare enough to be filed with the unanchored ones).
std::string plain_ending(std::string_view pattern) {
  const std::size_t last = pattern.find_last_of("*?[]\\");
  if (last == std::string_view::npos) return std::string(pattern);
  return std::string(pattern.substr(last + 1));
}

// The longest plain run between wildcards before the first set: a match contains it somewhere.
// Sets are not parsed here (their `]` may be a member or close a class), so runs after one are
// not used.
std::string needed_run(std::string_view pattern) {
  std::string best;
  std::string run;
  for (std::size_t i = 0; i < pattern.size() && pattern[i] != '['; ++i) {
    const char c = pattern[i];
    if (c != '*' && c != '?' && c != '\\') {
      run.push_back(c);
      continue;
    }
    if (run.size() > best.size()) best = run;
    run.clear();
    if (c == '\\') ++i;
  }
  return run.size() > best.size() ? run : best;
}

void note_length(std::vector<std::size_t>& lengths, std::size_t length) {
  if (std::find(lengths.begin(), lengths.end(), length) == lengths.end()) lengths.push_back(length);
}

// Calls `each(tail)` for the whole path, then each tail after a `/`, until it returns true.
template <class Each>
bool for_each_tail(std::string_view path, Each each) {
  if (each(path)) return true;
  for (std::size_t slash = path.find('/'); slash != std::string_view::npos;
       slash = path.find('/', slash + 1)) {
    if (each(path.substr(slash + 1))) return true;
  }
  return false;
}

}  // namespace

PathExcluder::PathExcluder(std::vector<std::string> patterns) {
  for (std::string& pattern : patterns) {
    if (pattern.empty()) continue;
    if (!has_wildcard(pattern)) {
      most_literal_slashes_ = std::max<std::size_t>(
          most_literal_slashes_,
          static_cast<std::size_t>(std::count(pattern.begin(), pattern.end(), '/')));
      literals_.insert(std::move(pattern));
      continue;
    }
    const std::size_t index = wildcards_.size();
    std::string ending = plain_ending(pattern);
    std::string beginning = ending.empty() ? plain_beginning(pattern) : std::string();
    wildcards_.push_back(Wildcard{pattern, needed_run(pattern)});
    if (!ending.empty()) {
      if (ending.size() > kKeyBytes) ending.erase(0, ending.size() - kKeyBytes);
      note_length(ending_lengths_, ending.size());
      by_ending_[std::move(ending)].push_back(index);
    } else if (!beginning.empty()) {
      if (beginning.size() > kKeyBytes) beginning.resize(kKeyBytes);
      note_length(beginning_lengths_, beginning.size());
      by_beginning_[std::move(beginning)].push_back(index);
    } else if (std::string inside = wildcards_.back().needed; !inside.empty()) {
      if (inside.size() > kInsideKeyBytes) inside.resize(kInsideKeyBytes);
      note_length(inside_lengths_, inside.size());
      by_inside_[std::move(inside)].push_back(index);
    } else {
      unanchored_.push_back(index);
    }
  }
}

bool PathExcluder::literal_matches(std::string_view path) const {
  if (literals_.empty()) return false;
  if (literals_.find(path) != literals_.end()) return true;
  // Tails from the name outwards, as far as the literal with the most slashes reaches.
  std::size_t slashes = 0;
  for (std::size_t i = path.size(); i-- > 0;) {
    if (path[i] != '/') continue;
    if (literals_.find(path.substr(i + 1)) != literals_.end()) return true;
    if (++slashes > most_literal_slashes_) break;
  }
  return false;
}

bool PathExcluder::any_tail_matches(const Wildcard& wildcard, std::string_view path,
                                    const std::atomic<bool>& stop, bool& stopped) const {
  if (!wildcard.needed.empty() && path.find(wildcard.needed) == std::string_view::npos)
    return false;
  return for_each_tail(path, [&](std::string_view tail) {
    const PatternMatch match = match_shell_pattern(wildcard.pattern, tail, stop);
    if (match == PatternMatch::Stopped) stopped = true;
    return match != PatternMatch::Differs;
  });
}

bool PathExcluder::excludes(std::string_view path, const std::atomic<bool>& stop) const {
  if (literal_matches(path)) return true;
  if (wildcards_.empty()) return false;
  bool stopped = false;
  for (const std::size_t length : ending_lengths_) {
    if (length > path.size()) continue;
    const auto found = by_ending_.find(path.substr(path.size() - length));
    if (found == by_ending_.end()) continue;
    for (const std::size_t index : found->second) {
      if (any_tail_matches(wildcards_[index], path, stop, stopped)) return true;
    }
  }
  if (!by_beginning_.empty()) {
    const bool matched = for_each_tail(path, [&](std::string_view tail) {
      for (const std::size_t length : beginning_lengths_) {
        if (length > tail.size()) continue;
        const auto found = by_beginning_.find(tail.substr(0, length));
        if (found == by_beginning_.end()) continue;
        for (const std::size_t index : found->second) {
          const PatternMatch match = match_shell_pattern(wildcards_[index].pattern, tail, stop);
          if (match != PatternMatch::Differs) return true;
        }
      }
      return stop.load(std::memory_order_relaxed);
    });
    if (matched) return true;
  }
  if (!by_inside_.empty()) {
    // Every pattern whose key occurs somewhere in the path, each tried once.
    std::vector<std::size_t> candidates;
    for (const std::size_t length : inside_lengths_) {
      for (std::size_t at = 0; at + length <= path.size(); ++at) {
        const auto found = by_inside_.find(path.substr(at, length));
        if (found != by_inside_.end())
          candidates.insert(candidates.end(), found->second.begin(), found->second.end());
      }
    }
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    for (const std::size_t index : candidates) {
      if (any_tail_matches(wildcards_[index], path, stop, stopped)) return true;
      if (stop.load(std::memory_order_relaxed)) return true;
    }
  }
  for (const std::size_t index : unanchored_) {
    if (any_tail_matches(wildcards_[index], path, stop, stopped)) return true;
    if (stop.load(std::memory_order_relaxed)) return true;
  }
  return stopped;
}

std::string du_root_base(const std::string& root) {
  std::string base = root;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

std::string du_root_as_matched(const std::string& root) {
  std::string base = du_root_base(root);
  if (base.size() == root.size()) return base;
  base += '/';
  return base;
}

}  // namespace dirtally::scan
