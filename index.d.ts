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
  /**
   * Patterns matched as GNU du's --exclude matches them: against the whole path and every tail of it
   * after a `/`, fnmatch(3) with flags 0 (`*` and `?` match `/`). A matching entry is skipped with all
   * below it; a matching root gives `excluded: true` and every count 0.
   */
  exclude?: readonly (string | Uint8Array)[];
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
  /** 'directories' (default): `children` hold subdirectories. 'all': every entry, as `du -a` lists them. */
  entries?: 'directories' | 'all';
  /** At most this many children per node (an integer >= 1 or Infinity, the default); the others are summed into `rest`. */
  top?: number;
  /** The order of `children` and which `top` keeps: largest first (ties by name), or the listing's order, keeping the largest by diskBytes. */
  sortBy?: 'bytes' | 'apparentBytes' | 'diskBytes' | 'listing';
  /** Every node gets mtimeNs, atimeNs, ctimeNs: the newest at or below it (`du --time`). */
  times?: boolean;
  /** Follow symbolic links below the root (`du -L`); every inode counts once, no directory is walked twice. */
  followLinks?: boolean;
  /** 'utf8' (default): paths and names are strings (lossy for bytes that are not UTF-8). 'buffer': Buffers (typed as Uint8Array) of the exact bytes. */
  encoding?: 'utf8' | 'buffer';
}

/** The kind of an entry, as lstat (or, with followLinks, stat) sees it. */
export type ScanEntryKind = 'directory' | 'file' | 'symlink' | 'fifo' | 'socket' | 'blockDevice' | 'characterDevice';

/** The counts of a directory without its subdirectories (`du -S`). */
export interface ScanOwnCounts {
  bytes: bigint;
  apparentBytes: bigint;
  diskBytes: bigint;
  files: number;
  inodes: number;
}

/** The children `top` left out, summed. */
export interface ScanRest extends ScanOwnCounts {
  count: number;
  directories: number;
}

export interface FolderScan<Name extends string | Uint8Array = string> {
  /** The root as given (lossy UTF-8 for a Buffer), or a child's full path. */
  path: Name;
  /** The last component; for the root, the path as given. */
  name: Name;
  kind: ScanEntryKind;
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
  /** Entries counted at and below it, itself included; a file of several names once unless hardLinks is 'each' (`du --inodes`). */
  inodes: number;
  /** Its counts without its subdirectories (`du -S`); for an entry that is not a directory, its own counts. */
  own: ScanOwnCounts;
  /** Present when `top` left some children out. */
  rest?: ScanRest;
  /** With times: the newest modification, access and change times at or below it, in nanoseconds since the epoch. */
  mtimeNs?: bigint;
  atimeNs?: bigint;
  ctimeNs?: bigint;
  /** With errors: 'report', the failures met (on the root result); otherwise empty. */
  errors: Error[];
  /** With depth >= 1: the subdirectories (with entries 'all', every entry), in `sortBy` order. Absent at the depth limit. */
  children?: FolderScan<Name>[];
  /** The root itself was already met through `seen`; every count is then 0. */
  alreadySeen?: true;
  /** An exclude pattern matched the root; every count is then 0. */
  excluded?: true;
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
export function scanFolder<Options extends ScanOptions = ScanOptions>(
  path: string | Uint8Array | ScanFileURL,
  options?: Options,
): Promise<FolderScan<Options extends { encoding: 'buffer' } ? Uint8Array : string>>;
