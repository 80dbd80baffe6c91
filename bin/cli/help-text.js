'use strict';

// --help and --version. dirtally-du words its help as du 9.1 does, naming the program as it
// was invoked; its version says what it is and which du it follows, so that a script that
// checks for GNU du finds it.
const { version } = require('../../package.json');

const DU_USAGE = `Usage: PROGRAM [OPTION]... [FILE]...
  or:  PROGRAM [OPTION]... --files0-from=F
Summarize device usage of the set of FILEs, recursively for directories.

Mandatory arguments to long options are mandatory for short options too.
  -0, --null            end each output line with NUL, not newline
  -a, --all             write counts for all files, not just directories
      --apparent-size   print apparent sizes rather than device usage; although
                          the apparent size is usually smaller, it may be
                          larger due to holes in ('sparse') files, internal
                          fragmentation, indirect blocks, and the like
  -B, --block-size=SIZE  scale sizes by SIZE before printing them; e.g.,
                           '-BM' prints sizes in units of 1,048,576 bytes;
                           see SIZE format below
  -b, --bytes           equivalent to '--apparent-size --block-size=1'
  -c, --total           produce a grand total
  -D, --dereference-args  dereference only symlinks that are listed on the
                          command line
  -d, --max-depth=N     print the total for a directory (or file, with --all)
                          only if it is N or fewer levels below the command
                          line argument;  --max-depth=0 is the same as
                          --summarize
      --files0-from=F   summarize device usage of the
                          NUL-terminated file names specified in file F;
                          if F is -, then read names from standard input
  -H                    equivalent to --dereference-args (-D)
  -h, --human-readable  print sizes in human readable format (e.g., 1K 234M 2G)
      --inodes          list inode usage information instead of block usage
  -k                    like --block-size=1K
  -L, --dereference     dereference all symbolic links
  -l, --count-links     count sizes many times if hard linked
  -m                    like --block-size=1M
  -P, --no-dereference  don't follow any symbolic links (this is the default)
  -S, --separate-dirs   for directories do not include size of subdirectories
      --si              like -h, but use powers of 1000 not 1024
  -s, --summarize       display only a total for each argument
  -t, --threshold=SIZE  exclude entries smaller than SIZE if positive,
                          or entries greater than SIZE if negative
      --time            show time of the last modification of any file in the
                          directory, or any of its subdirectories
      --time=WORD       show time as WORD instead of modification time:
                          atime, access, use, ctime or status
      --time-style=STYLE  show times using STYLE, which can be:
                            full-iso, long-iso, iso, or +FORMAT;
                            FORMAT is interpreted like in 'date'
  -X, --exclude-from=FILE  exclude files that match any pattern in FILE
      --exclude=PATTERN    exclude files that match PATTERN
  -x, --one-file-system    skip directories on different file systems
      --help        display this help and exit
      --version     output version information and exit

Display values are in units of the first available SIZE from --block-size,
and the DU_BLOCK_SIZE, BLOCK_SIZE and BLOCKSIZE environment variables.
Otherwise, units default to 1024 bytes (or 512 if POSIXLY_CORRECT is set).

The SIZE argument is an integer and optional unit (example: 10K is 10*1024).
Units are K,M,G,T,P,E,Z,Y (powers of 1024) or KB,MB,... (powers of 1000).
Binary prefixes can be used, too: KiB=K, MiB=M, and so on.

GNU coreutils online help: <https://www.gnu.org/software/coreutils/>
Report any translation bugs to <https://translationproject.org/team/>
Full documentation <https://www.gnu.org/software/coreutils/du>
or available locally via: info '(coreutils) du invocation'
`;

const DIRTALLY_USAGE = `Usage: PROGRAM [OPTION]... [FILE]...
  or:  PROGRAM [OPTION]... --files0-from=F
Show how much space each FILE takes (the current directory when none is given), as du
does: the size, a tab and the name, one line per FILE. Sizes are written like du -h
(1.5K 111M 8.6G) unless asked otherwise, so 'sort -h' orders them. Every option of GNU
du 9.1 means what it means to du; dirtally-du is du itself, defaults included.

What is counted:
      --apparent-size   apparent sizes (st_size) instead of the disk space used
      --inodes          count entries instead of sizes
  -S, --separate-dirs   a directory without its subdirectories
  -l, --count-links     count a file with several hard links once per name; by default
                          it counts once, and a file or directory reached through
                          several FILEs counts for the first of them only
  -D, -H, --dereference-args
                        measure what a symbolic link given as FILE points to
  -L, --dereference     follow every symbolic link; each file still counts once
  -P, --no-dereference  follow no symbolic link (the default)
  -x, --one-file-system  skip directories on other file systems
      --exclude=PATTERN  skip every entry whose path, or a tail of it after a '/',
                          matches PATTERN (a shell pattern; '*' matches '/' too)
  -X, --exclude-from=F  skip entries matching a pattern of file F, one a line
      --files0-from=F   measure the FILEs named in file F, each ended by a NUL byte;
                          F is - for standard input

What is printed:
  -s, --summarize       one line per FILE (the default)
  -d, --max-depth=N     a line for every directory down to N levels below FILE,
                          the contents before the directory that holds them
  -a, --all             lines for files too, not only directories, at every depth
                          unless -d says otherwise
  -c, --total           a last line with the grand total
  -h, --human-readable  sizes in powers of 1024: 1.5K 111M 8.6G (the default)
      --si              sizes in powers of 1000: 1.6k 117M 9.3G
  -k                    like --block-size=1K
  -m                    like --block-size=1M
  -B, --block-size=SIZE  sizes in blocks of SIZE bytes, rounded up: -B1 for bytes,
                          -BM writes 3M, -B1M writes 3
  -b, --bytes           like --apparent-size --block-size=1
  -t, --threshold=SIZE  leave out an entry smaller than SIZE, or, when SIZE is
                          negative, one larger than its magnitude
      --time[=WORD]     the newest modification time below each entry; WORD:
                          atime, access, use, ctime or status
      --time-style=STYLE  full-iso, long-iso (the default), iso or +FORMAT (as date's)
  -0, --null            end each line with a NUL byte instead of a newline
      --tree            a picture of what is big: the largest entries, files and
                          directories, down to --max-depth (default 1), each with
                          its size, its share of the directory above, and a bar
      --rows=N          at most N rows in --tree (default: what fits the terminal)
      --highlight[=WHEN]  colour in --tree: auto (on a terminal, unless NO_COLOR
                          is set; the default), always, never
      --json            one JSON array with an object per FILE holding every count,
                          byte counts as decimal strings, failures included
      --progress=WHEN   the running count on standard error: auto (on a terminal,
                          once a walk takes over half a second; the default), never

Browse, export, load:
  -i, --browse          scan FILE, then browse it on the terminal (ncdu's keys; ? for help)
  -o, --export=F        write the scan to file F (- for standard output) in ncdu's
                          export format, which ncdu -f and gdu -f open
  -f, --load=F          read an export of ncdu, gdu or dirtally instead of scanning
                          (- for standard input); browse it with -i, or print it
      --html=F          write a page with a treemap of the scan to file F

How it runs:
  -j, --jobs=N          let one walk use at most N of the worker threads (default: all)
      --linear          one worker walking depth first: kinder to a spinning disk
      --strict          stop at the first failure instead of measuring the rest
      --help            print this help and exit
      --version         print the version and exit

SIZE is an integer with an optional unit: K, M, G, T, P, E, Z, Y (powers of 1024),
KB, MB, GB... (powers of 1000); KiB, MiB... are the same as K, M. DU_BLOCK_SIZE,
BLOCK_SIZE and BLOCKSIZE set the unit when no option does; TIME_STYLE the time style.

Notes:
  A file name that is not valid UTF-8 cannot come through the command line: Node.js
  reads its arguments as UTF-8. Name it in a file or on standard input instead, as in
  find DIR -maxdepth 1 -print0 | PROGRAM --files0-from=-
  The worker threads are shared by all walks; DIRTALLY_WORKER_THREADS sets how many
  there are.

Exit status: 0 when everything was measured; 1 when something could not be read or
written, or the arguments are wrong (each failure has a line on standard error; the
sizes cover the rest).
`;

/** @param {'du' | 'dirtally'} flavour */
function usageText(flavour, program) {
  return (flavour === 'du' ? DU_USAGE : DIRTALLY_USAGE).replaceAll('PROGRAM', program);
}

function versionText(flavour, program) {
  if (flavour === 'dirtally') return `${program} ${version}\n`;
  return (
    `${program} (dirtally) ${version}\n` +
    'Compatible with du (GNU coreutils) 9.1: the same options, output, messages and exit statuses.\n' +
    'License MIT.\n'
  );
}

module.exports = { usageText, versionText, DU_USAGE };
