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

declare const seenSetBrand: unique symbol;

/**
 * The files and directories that the scans given this set have met: a later scan with the same set
 * counts nothing for what an earlier one counted, as `du` does across several operands. Opaque;
 * made only by {@link createSeenSet}. A type only: the package exports no SeenSet value.
 */
export interface SeenSet {
  readonly [seenSetBrand]: true;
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

/**
 * A failure met by a scan, as `fs.promises` reports one: `code` such as "EACCES" or "ENOENT",
 * `errno` the negative error number, `syscall` the system call that failed ("opendir", "lstat",
 * ...), `path` the entry (a Buffer of its bytes with `encoding: 'buffer'`). The message reads
 * "EACCES: permission denied, opendir '/some/dir'".
 */
export interface ScanError<P = string> extends Error {
  code: string;
  errno: number;
  syscall: string;
  path: P;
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

/** What an entry is, from its lstat (its stat with `followLinks`). */
export type EntryKind = 'directory' | 'file' | 'symlink' | 'fifo' | 'socket' | 'blockDevice' | 'characterDevice';

/** The order of `children`, and which of them `top` keeps. */
export type ScanSortBy = 'bytes' | 'apparentBytes' | 'diskBytes' | 'listing';

/** The options that `scanFolder` and `streamEntries` share. */
export interface WalkOptions {
  /** Cancels the scan: its Promise rejects (an iteration throws) with an AbortError whose `cause` is the signal's reason. */
  signal?: ScanAbortSignal;
  /** The most pool workers this scan uses at once (an integer >= 1); default: all of them. With 1 the walk is depth-first. */
  threads?: number;
  /** 'reject' (default): the first failure rejects. 'report': failures are listed (in `errors`) and the walk goes on. */
  errors?: 'reject' | 'report';
  /** 'each' (default): a file with several names counts at each. 'once': it counts once, at the name met first. */
  hardLinks?: 'each' | 'once';
  /** Do not descend into directories on another device than the root (`du -x`). */
  oneFileSystem?: boolean;
  /**
   * Patterns matched as GNU du's --exclude matches them: against the whole path and every tail of
   * it that follows a '/', `*` matching '/' too; a pattern with no '/' matches a name. A matching
   * entry is skipped with all below it; an excluded root gives a scan with `excluded: true`.
   */
  exclude?: readonly (string | Uint8Array)[];
  /**
   * Entries already met through this set count nothing; directories already met are not walked. Every
   * directory and every file with several names is recorded; with hardLinks 'each' such files still
   * count at each name.
   */
  seen?: SeenSet;
  /** Follow symbolic links below the root (`du -L`); every inode counts once and no directory is walked twice. */
  followLinks?: boolean;
  /** 'utf8' (default): paths and names are strings. 'buffer': they are Buffers of the exact bytes. */
  encoding?: 'utf8' | 'buffer';
  /** Give every node `mtimeNs`, `atimeNs` and `ctimeNs`: the newest at and below it (du's --time). */
  times?: boolean;
}

export interface ScanOptions extends WalkOptions {
  /** Give `children` for every directory down to this depth below the root (an integer >= 0 or Infinity); default 0. */
  depth?: number;
  /** 'directories' (default): `children` are the subdirectories. 'all': every entry, as `du -a` lists them. */
  entries?: 'directories' | 'all';
  /** At most this many children per node (an integer >= 1 or Infinity, the default); the rest are summed in `rest`. */
  top?: number;
  /** The order of `children`, largest first, ties by name; 'listing' keeps the directory's order. Default 'bytes'. */
  sortBy?: ScanSortBy;
  /** Called on the JavaScript thread about 10 times a second while the scan runs, never after it settles. */
  onProgress?: (progress: ScanProgress) => void;
}

/** The counts of a directory without its subdirectories (`du -S`); of a non-directory, its own totals. */
export interface OwnCounts {
  bytes: bigint;
  apparentBytes: bigint;
  diskBytes: bigint;
  files: number;
  inodes: number;
}

/** What `top` left out of a node's children, summed. */
export interface RestCounts extends OwnCounts {
  /** How many children were left out. */
  count: number;
  directories: number;
}

/** What paths and names are with these options: Buffers (Uint8Array here) with `encoding: 'buffer'`. */
export type PathOf<Options extends { encoding?: 'utf8' | 'buffer' }> = Options extends { encoding: 'buffer' }
  ? Uint8Array
  : string;

/** What a scan's paths and names are: as `encoding` says, else bytes for a root given as bytes. */
export type RootPathOf<Root, Options extends { encoding?: 'utf8' | 'buffer' }> = Options extends {
  encoding: 'buffer';
}
  ? Uint8Array
  : Options extends { encoding: 'utf8' }
    ? string
    : Root extends Uint8Array
      ? Uint8Array
      : string;

/** The counts and times every node and every streamed record carries. */
export interface EntryCounts<P = string> {
  /** The root as given (lossy UTF-8 for a Buffer root with 'utf8'), or an entry's full path. */
  path: P;
  /** The last component; for the root, the path as given. */
  name: P;
  kind: EntryKind;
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
  /** Entries counted at and below it, itself included (`du --inodes`). */
  inodes: number;
  /** Its counts without its subdirectories. */
  own: OwnCounts;
  /** With `times`: nanoseconds since the epoch, the newest at and below it. */
  mtimeNs?: bigint;
  atimeNs?: bigint;
  ctimeNs?: bigint;
}

export interface FolderScan<P = string> extends EntryCounts<P> {
  /** With errors: 'report', the failures met (on the root result), in du's walk order; otherwise empty. */
  errors: ScanError<P>[];
  /** With depth >= 1: the children, in `sortBy` order. Absent at the depth limit. */
  children?: FolderScan<P>[];
  /** Only where `top` left children out: what they hold. */
  rest?: RestCounts;
  /** The root itself was already met through `seen`; every count is then 0. */
  alreadySeen?: true;
  /** The root matched `exclude`; every count is then 0. */
  excluded?: true;
}

/**
 * Measures the tree below `path` with several of the add-on's workers at once. The path is a
 * string, a Buffer (any Uint8Array: its bytes, used as they are) or a file: URL; a root given as
 * bytes gives Buffer paths and names unless `encoding` says otherwise.
 *
 * Symbolic links below the root are never followed (a root link is) unless `followLinks`; a root
 * that is a file is measured as itself. Failures are {@link ScanError}s, like those of
 * `fs.promises`; a bad argument rejects, as in `fs.promises`, with a TypeError or RangeError with
 * code ERR_INVALID_ARG_TYPE or ERR_INVALID_ARG_VALUE before anything starts.
 */
export function scanFolder<Root extends string | Uint8Array | ScanFileURL, Options extends ScanOptions = ScanOptions>(
  path: Root,
  options?: Options,
): Promise<FolderScan<RootPathOf<Root, Options>>>;

export interface StreamOptions extends WalkOptions {
  /** Records are yielded for entries at most this deep (default Infinity); totals cover everything. */
  depth?: number;
  /** 'all' (default): every entry. 'directories': directories only. */
  entries?: 'directories' | 'all';
}

/** One entry of {@link streamEntries}: its counts (a directory's cover its subtree) and its depth. */
export interface ScanRecord<P = string> extends EntryCounts<P> {
  /** 0 for the root. */
  depth: number;
}

/** A failure, yielded in walk order with `errors: 'report'`. */
export interface ScanErrorRecord<P = string> {
  kind: 'error';
  error: ScanError<P>;
}

/**
 * Every entry below `path`, in du's order: depth first in listing order, a directory after its
 * contents with its subtree's totals, the root last; the same records whatever the thread
 * timing. Listed ahead by several of the add-on's workers within a bounded window and delivered
 * in batches, so memory is bounded by the work in flight, never by the number of entries. Leaving
 * the loop (`break`, `return()`) ends the walk at once. A Buffer root gives Buffer paths unless
 * `encoding` says otherwise.
 */
export function streamEntries(
  path: Uint8Array,
  options?: StreamOptions,
): AsyncIterableIterator<ScanRecord<Uint8Array> | ScanErrorRecord<Uint8Array>>;
export function streamEntries(
  path: string | ScanFileURL,
  options: StreamOptions & { encoding: 'buffer' },
): AsyncIterableIterator<ScanRecord<Uint8Array> | ScanErrorRecord<Uint8Array>>;
export function streamEntries(
  path: string | ScanFileURL,
  options?: StreamOptions,
): AsyncIterableIterator<ScanRecord | ScanErrorRecord>;

// Only what is marked `export` above is exported (seenSetBrand is not).
export {};
