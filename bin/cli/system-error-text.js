'use strict';

// The C library's wording of a system error ("Permission denied"), which du prints, rather
// than libuv's ("permission denied"), which Node.js puts in its messages. The errors a walk,
// a read of a file list or a write can meet are listed; any other falls back to libuv's text
// with a capital letter.
const util = require('node:util');

const C_LIBRARY_TEXTS = {
  EPERM: 'Operation not permitted',
  ENOENT: 'No such file or directory',
  EINTR: 'Interrupted system call',
  EIO: 'Input/output error',
  ENXIO: 'No such device or address',
  E2BIG: 'Argument list too long',
  EBADF: 'Bad file descriptor',
  EAGAIN: 'Resource temporarily unavailable',
  ENOMEM: 'Cannot allocate memory',
  EACCES: 'Permission denied',
  EFAULT: 'Bad address',
  EBUSY: 'Device or resource busy',
  EEXIST: 'File exists',
  EXDEV: 'Invalid cross-device link',
  ENODEV: 'No such device',
  ENOTDIR: 'Not a directory',
  EISDIR: 'Is a directory',
  EINVAL: 'Invalid argument',
  ENFILE: 'Too many open files in system',
  EMFILE: 'Too many open files',
  ETXTBSY: 'Text file busy',
  EFBIG: 'File too large',
  ENOSPC: 'No space left on device',
  ESPIPE: 'Illegal seek',
  EROFS: 'Read-only file system',
  EMLINK: 'Too many links',
  EPIPE: 'Broken pipe',
  ENAMETOOLONG: 'File name too long',
  ENOSYS: 'Function not implemented',
  ELOOP: 'Too many levels of symbolic links',
  EOVERFLOW: 'Value too large for defined data type',
  EILSEQ: 'Invalid or incomplete multibyte or wide character',
  ENOTSUP: 'Operation not supported',
  ECONNRESET: 'Connection reset by peer',
  ETIMEDOUT: 'Connection timed out',
  ESTALE: 'Stale file handle',
  EDQUOT: 'Disk quota exceeded',
  ECANCELED: 'Operation canceled',
};

/**
 * @param {{ code?: string, errno?: number, message?: string }} error an Error from Node.js or the add-on
 * @returns {string}
 */
function systemErrorText(error) {
  if (error.code && Object.hasOwn(C_LIBRARY_TEXTS, error.code)) return C_LIBRARY_TEXTS[error.code];
  const known = typeof error.errno === 'number' ? util.getSystemErrorMap().get(error.errno) : undefined;
  const text = known ? known[1] : String(error.message ?? error);
  return text.charAt(0).toUpperCase() + text.slice(1);
}

module.exports = { systemErrorText, C_LIBRARY_TEXTS };
