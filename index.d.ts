/**
 * Sums the apparent sizes (`st_size`) of all regular files below a directory.
 *
 * The walk runs on the add-on's own worker threads; the JavaScript thread never waits.
 * Symbolic links below the root are not followed (a root that is a link to a directory is);
 * directories, links, FIFOs, sockets and devices add nothing; a file with several hard links
 * counts once per name. The total is exact at any size: far beyond 2^53, where a number
 * would round, and even beyond 2^64 - 1 (sparse files can claim that much).
 *
 * @param path The directory, used byte for byte (relative paths resolve against the current
 *   working directory).
 * @returns A Promise that resolves with the total in bytes as a bigint. It rejects with an
 *   Error whose `code` is "GenericFailure" and whose `message` is one of:
 *   - "Path does not exist: <path>"
 *   - "Path is not a directory: <path>"
 *   - "Failed to traverse directory: <description>" (a line "error: <description>" is also
 *     written to standard error)
 * @throws {Error} synchronously, with `code` "StringExpected", when `path` is not a string.
 */
export function getFolderSize(path: string): Promise<bigint>;

/**
 * The files and directories that the scans given this set have met: a later scan with the same set
 * counts nothing for what an earlier one counted, as `du` does across several operands. Opaque;
 * made only by {@link createSeenSet}.
 */
export declare class SeenSet {
  private constructor();
  private readonly brand: symbol;
}

/** A new, empty {@link SeenSet}. */
export function createSeenSet(): SeenSet;

/**
 * The parts of an AbortSignal a scan uses, spelled out so these declarations need neither the DOM
 * nor the Node.js types; a real AbortSignal fits.
 */
export interface ScanAbortSignal {
  readonly aborted: boolean;
  readonly reason: unknown;
  addEventListener(type: 'abort', listener: () => void, options?: { once?: boolean }): void;
  removeEventListener(type: 'abort', listener: () => void): void;
}

/** A WHATWG URL of the file: scheme, as `url.pathToFileURL` makes it (described by its shape, like the signal). */
export interface ScanFileURL {
  readonly href: string;
  readonly protocol: string;
  readonly pathname: string;
}

/** A snapshot of a running scan's counters, given to `onProgress`. */
export interface ScanProgress {
  /** st_size of the regular files counted so far. */
  bytes: bigint;
  /** st_size of every entry met so far, as `FolderScan.apparentBytes` counts it. */
  apparentBytes: bigint;
  /** st_blocks * 512 of every entry met so far, as `FolderScan.diskBytes` counts it. */
  diskBytes: bigint;
  files: number;
  directories: number;
}

export interface ScanOptions {
  /** Cancels the scan: its Promise rejects with an AbortError whose `cause` is the signal's reason. */
  signal?: ScanAbortSignal;
  /** The most pool workers this scan uses at once (an integer >= 1); default: all of them. With 1 the walk is depth-first. */
  threads?: number;
  /** 'reject' (default): the first failure rejects. 'report': failures are listed in `errors` and the walk goes on. */
  errors?: 'reject' | 'report';
  /** 'each' (default): a file with several names counts at each. 'once': it counts once. */
  hardLinks?: 'each' | 'once';
  /** Do not descend into directories on another device than the root (`du -x`). */
  oneFileSystem?: boolean;
  /** fnmatch(3) patterns matched against each entry's name; a matching entry is skipped with all below it. */
  exclude?: readonly string[];
  /** Give `children` for every directory down to this depth below the root (an integer >= 0 or Infinity); default 0. */
  depth?: number;
  /** Called on the JavaScript thread about 10 times a second while the scan runs, never after it settles. */
  onProgress?: (progress: ScanProgress) => void;
  /**
   * Entries already met through this set count nothing; directories already met are not walked. Every
   * directory and every file with several names is recorded; with hardLinks 'each' such files still
   * count at each name.
   */
  seen?: SeenSet;
}

export interface FolderScan {
  /** The root as given (lossy UTF-8 for a Buffer), or a child's full path. */
  path: string;
  /** st_size of the regular files, as getFolderSize counts them. */
  bytes: bigint;
  /** st_size of every entry met, the root and directories included (`du -sb`). */
  apparentBytes: bigint;
  /** st_blocks * 512 of every entry met, the root and directories included (`du -s -B1`). */
  diskBytes: bigint;
  /** Regular files counted. */
  files: number;
  /** Directories walked, the root included. */
  directories: number;
  /** With errors: 'report', the failures met (on the root result); otherwise empty. */
  errors: Error[];
  /** With depth >= 1: the subdirectories, largest `bytes` first, ties by name. Absent at the depth limit. */
  children?: FolderScan[];
  /** The root itself was already met through `seen`; every count is then 0. */
  alreadySeen?: true;
}

/**
 * Measures the tree below `path` with several of the add-on's workers at once. The path is a
 * string, a Buffer (any Uint8Array: its bytes, used as they are) or a file: URL.
 *
 * Symbolic links below the root are never followed (a root link is); a root that is a file is
 * measured as itself. Failures are like those of `fs.promises` (`code`, negative `errno`,
 * `syscall`, `path`); bad arguments throw a TypeError or RangeError with code
 * ERR_INVALID_ARG_TYPE or ERR_INVALID_ARG_VALUE before anything starts.
 */
export function scanFolder(path: string | Uint8Array | ScanFileURL, options?: ScanOptions): Promise<FolderScan>;

/** The kind of an entry, as `du -a` lists them. */
export type EntryKind = 'directory' | 'file' | 'symlink' | 'fifo' | 'socket' | 'blockDevice' | 'characterDevice';

export interface StreamEntriesOptions {
  /** Ends the iteration: the next `next()` (or the one waiting) rejects with an AbortError whose `cause` is the signal's reason. */
  signal?: ScanAbortSignal;
  /** The most pool workers listing ahead at once (an integer >= 1); default: all of them. The records are the same at every count. */
  threads?: number;
  /** 'reject' (default): the first failure in walk order makes the iteration throw, after the records before it. 'report': failures are yielded in walk order as `{ kind: 'error', error }`. */
  errors?: 'reject' | 'report';
  /** 'each' (default): a file with several names counts at each. 'once': at the first name in walk order only, and its other names give no record (`du -a`). */
  hardLinks?: 'each' | 'once';
  /** Leave out directories on another device than the root, their own size too (`du -x`). */
  oneFileSystem?: boolean;
  /** Patterns matched against each entry's name (as scanFolder's `exclude`); a matching entry is left out with all below it. */
  exclude?: readonly string[];
  /** Records are yielded for entries at most this deep (the root is depth 0); totals always cover everything. Default Infinity. */
  depth?: number;
  /** 'all' (default): every entry, as `du -a`. 'directories': directories only, as `du`. */
  entries?: 'all' | 'directories';
  /** 'utf8' (default for a string or URL root): paths and names are strings. 'buffer' (default for a Buffer root): Buffers (typed here as Uint8Array) holding the exact bytes. */
  encoding?: 'utf8' | 'buffer';
  /** Give every record `mtimeNs`, `atimeNs` and `ctimeNs`: the newest of the entry and everything below it (`du --time`). */
  times?: boolean;
  /**
   * Follow symbolic links below the root (`du -L`): a link is measured as what it leads to; each
   * directory is walked once however many ways lead to it, a link loop never; a link that leads
   * nowhere is a failure (ENOENT, 'stat'). Default false: links below the root are never followed.
   */
  followLinks?: boolean;
  /** As scanFolder's `seen`: what an earlier walk with the same set met counts nothing and gives no record. */
  seen?: SeenSet;
}

/** A directory's own counts, without its subdirectories (`du -S`); for other entries its totals. */
export interface EntryOwnTotals {
  bytes: bigint;
  apparentBytes: bigint;
  diskBytes: bigint;
  files: number;
  inodes: number;
}

/** One entry of the walk; a directory's counts cover its whole subtree, itself included. */
export interface EntryRecord<Name = string> {
  /** The root as given, or the root joined with the names below it (as du prints them). */
  path: Name;
  /** The last component; for the root, the path as given. */
  name: Name;
  kind: EntryKind;
  /** 0 for the root. */
  depth: number;
  /** st_size of regular files. */
  bytes: bigint;
  /** st_size of every entry (`du -ab`). */
  apparentBytes: bigint;
  /** st_blocks * 512 of every entry (`du -a -B1`). */
  diskBytes: bigint;
  files: number;
  directories: number;
  /** Entries counted, itself included (`du --inodes -a`). */
  inodes: number;
  own: EntryOwnTotals;
  mtimeNs?: bigint;
  atimeNs?: bigint;
  ctimeNs?: bigint;
}

/** A failure met in walk order, with errors: 'report'; `error` is like those of fs.promises. */
export interface EntryErrorRecord {
  kind: 'error';
  error: Error & { code: string; errno: number; syscall: string; path: string | Uint8Array };
}

/**
 * Every entry below `path`, in du's order: depth first in listing order, a directory after its
 * contents with its subtree's totals, the root last; the same records whatever the thread
 * timing. Listed ahead by several of the add-on's workers within a bounded window and delivered
 * in batches, so memory is bounded by the work in flight, never by the number of entries. Leaving
 * the loop (`break`, `return()`) ends the walk at once.
 */
export function streamEntries(
  path: Uint8Array,
  options?: StreamEntriesOptions,
): AsyncIterableIterator<EntryRecord<Uint8Array> | EntryErrorRecord>;
export function streamEntries(
  path: string | ScanFileURL,
  options: StreamEntriesOptions & { encoding: 'buffer' },
): AsyncIterableIterator<EntryRecord<Uint8Array> | EntryErrorRecord>;
export function streamEntries(
  path: string | ScanFileURL,
  options?: StreamEntriesOptions,
): AsyncIterableIterator<EntryRecord | EntryErrorRecord>;
