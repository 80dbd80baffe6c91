'use strict';

// getFolderSize with an argument that is not a string throws at once. Its message describes the
// value (type, string form, JSON text or function name); when describing the value fails, the
// error of that step is thrown instead, and an exception raised by JavaScript code the description
// runs (toJSON, a "name" getter, JSON.stringify itself) reaches the caller as thrown.
const test = require('node:test');
const assert = require('node:assert/strict');
const { getFolderSize } = require('../..');

// The depth to which the cause chain of a thrown value that is not an Error is read.
const MAX_CAUSE_DEPTH = 32;

function conversionMessage(description) {
  return `Failed to convert JavaScript value \`${description}\` to a native UTF-8 string`;
}

// The plain Error of a value that cannot be read as a string, described as given.
function describedAs(description) {
  return (error) => {
    assert.ok(error instanceof Error);
    assert.equal(error.constructor, Error);
    assert.equal(error.code, 'StringExpected');
    assert.equal(error.message, conversionMessage(description));
    assert.ok(!Object.hasOwn(error, 'cause'));
  };
}

// The error JSON.stringify itself throws for `value`: same kind, same message.
function likeJsonStringifyError(value) {
  let expected;
  try {
    JSON.stringify(value);
  } catch (error) {
    expected = error;
  }
  assert.ok(expected instanceof Error, 'JSON.stringify must refuse the value');
  return (error) => {
    assert.equal(error.constructor, expected.constructor);
    assert.equal(error.message, expected.message);
    assert.equal(error.code, undefined);
  };
}

function theVeryValue(thrown) {
  return (error) => assert.strictEqual(error, thrown);
}

function withToJsonThrowing(thrown) {
  return {
    toJSON() {
      throw thrown;
    },
  };
}

function functionNamed(nameDescriptor) {
  const fn = function () {};
  Object.defineProperty(fn, 'name', nameDescriptor);
  return fn;
}

// Runs `body` with the property `key` of `owner` replaced (or removed, for an undefined
// descriptor), and puts the original back whatever happens.
function withPropertyReplaced(owner, key, descriptor, body) {
  const original = Object.getOwnPropertyDescriptor(owner, key);
  if (descriptor === undefined) delete owner[key];
  else Object.defineProperty(owner, key, { configurable: true, ...descriptor });
  try {
    return body();
  } finally {
    Object.defineProperty(owner, key, original);
  }
}

// getFolderSize(argument) while the global JSON.stringify has the given property descriptor.
function callWithJsonStringify(descriptor, argument = {}) {
  return () => withPropertyReplaced(JSON, 'stringify', descriptor, () => getFolderSize(argument));
}

const cyclic = { name: 'root' };
cyclic.self = cyclic;
const holdingBigInt = { size: 1n };
const errorFromToJson = new RangeError('toJSON refused');
const errorFromNameGetter = new Error('no name');
const errorFromStringifyGetter = new Error('no stringify');

const cases = [
  // Type names only.
  { name: 'no argument', call: () => getFolderSize(), check: describedAs('Undefined') },
  { name: 'undefined', call: () => getFolderSize(undefined), check: describedAs('Undefined') },
  { name: 'null', call: () => getFolderSize(null), check: describedAs('Null') },
  { name: 'a Symbol', call: () => getFolderSize(Symbol('path')), check: describedAs('Symbol') },

  // Type name and string form, each followed by a blank.
  { name: 'the number 42', call: () => getFolderSize(42), check: describedAs('Number 42 ') },
  { name: 'a fraction', call: () => getFolderSize(-1.5), check: describedAs('Number -1.5 ') },
  { name: 'NaN', call: () => getFolderSize(NaN), check: describedAs('Number NaN ') },
  { name: 'true', call: () => getFolderSize(true), check: describedAs('Boolean true ') },
  { name: 'the BigInt 10n', call: () => getFolderSize(10n), check: describedAs('BigInt 10 ') },

  // Objects by their JSON text, with no blank after it.
  { name: 'a plain object', call: () => getFolderSize({ a: 1 }), check: describedAs('Object {"a":1}') },
  { name: 'an array', call: () => getFolderSize([1, 'x']), check: describedAs('Object [1,"x"]') },
  {
    name: 'a String object',
    call: () => getFolderSize(new String('/tmp')), // eslint-disable-line no-new-wrappers
    check: describedAs('Object "/tmp"'),
  },
  {
    name: 'an object whose toJSON gives a string',
    call: () => getFolderSize({ toJSON: () => 'custom' }),
    check: describedAs('Object "custom"'),
  },

  // Functions by their name.
  {
    name: 'a named function',
    call: () => getFolderSize(function walk() {}),
    check: describedAs('function walk(..) '),
  },
  {
    name: 'an inline arrow function',
    call: () => getFolderSize(() => {}),
    check: describedAs('function anonymous(..) '),
  },
  { name: 'a class', call: () => getFolderSize(class Tree {}), check: describedAs('function Tree(..) ') },

  // A JSON text or a name that is no string: the error of converting it, describing it.
  {
    name: 'an object whose toJSON gives undefined',
    call: () => getFolderSize({ toJSON: () => undefined }),
    check: describedAs('Undefined'),
  },
  {
    name: 'a function whose name is a number',
    call: () => getFolderSize(functionNamed({ value: 7 })),
    check: describedAs('Number 7 '),
  },
  {
    name: 'a function whose name is an object',
    call: () => getFolderSize(functionNamed({ value: { x: 1 } })),
    check: describedAs('Object {"x":1}'),
  },

  (() => {
    const argument = { a: 1 };
    const calls = [];
    function recordingStringify(...args) {
      calls.push({ receiver: this, args });
      return 'recorded';
    }
    return {
      name: 'the JSON text from the global JSON.stringify, called on undefined with the value',
      call: callWithJsonStringify({ value: recordingStringify }, argument),
      check(error) {
        describedAs('Object recorded')(error);
        assert.equal(calls.length, 1);
        assert.strictEqual(calls[0].receiver, undefined);
        assert.equal(calls[0].args.length, 1);
        assert.strictEqual(calls[0].args[0], argument);
      },
    };
  })(),

  // Descriptions that would nest for ever end in a type name.
  {
    name: 'a function whose name is itself',
    call() {
      const selfNamed = function () {};
      Object.defineProperty(selfNamed, 'name', { value: selfNamed });
      return getFolderSize(selfNamed);
    },
    check: describedAs('Function'),
  },
  {
    name: 'a JSON.stringify that hands its argument back',
    call: callWithJsonStringify({ value: (value) => value }),
    check: describedAs('Object'),
  },

  // An exception raised while describing: the caller gets it as thrown.
  { name: 'a cyclic object', call: () => getFolderSize(cyclic), check: likeJsonStringifyError(cyclic) },
  {
    name: 'an object holding a BigInt',
    call: () => getFolderSize(holdingBigInt),
    check: likeJsonStringifyError(holdingBigInt),
  },
  {
    name: 'a toJSON that throws an Error',
    call: () => getFolderSize(withToJsonThrowing(errorFromToJson)),
    check: theVeryValue(errorFromToJson),
  },
  {
    name: 'a function whose name getter throws',
    call: () =>
      getFolderSize(
        functionNamed({
          get() {
            throw errorFromNameGetter;
          },
        }),
      ),
    check: theVeryValue(errorFromNameGetter),
  },
  {
    name: 'a JSON.stringify getter that throws',
    call: callWithJsonStringify({
      get() {
        throw errorFromStringifyGetter;
      },
    }),
    check: theVeryValue(errorFromStringifyGetter),
  },
  {
    name: 'no global JSON',
    call: () => withPropertyReplaced(globalThis, 'JSON', undefined, () => getFolderSize({})),
    // Reading "stringify" of undefined raises the host's TypeError, which wins.
    check(error) {
      assert.equal(error.constructor, TypeError);
      assert.equal(error.code, undefined);
    },
  },

  // A JSON.stringify that is no function.
  {
    name: 'a JSON.stringify that is a number',
    call: callWithJsonStringify({ value: 42 }),
    check(error) {
      assert.equal(error.constructor, Error);
      assert.equal(error.code, 'InvalidArg');
      assert.equal(error.message, 'Call Function failed');
    },
  },

  // A thrown value that is no Error: a new Error made from it, whose cause is its own "cause".
  (() => {
    const inner = { toString: () => 'inner', cause: 'root' };
    return {
      name: 'a toJSON that throws an object with a cause chain',
      call: () => getFolderSize(withToJsonThrowing({ toString: () => 'boom', cause: inner })),
      check(error) {
        assert.equal(error.constructor, Error);
        assert.equal(error.code, 'GenericFailure');
        assert.equal(error.message, 'boom');
        assert.strictEqual(error.cause, inner);
      },
    };
  })(),
  {
    // The host refuses a reference to undefined, and so the cause is that refusal.
    name: 'a toJSON that throws an object without a cause',
    call: () => getFolderSize(withToJsonThrowing({ toString: () => 'boom' })),
    check(error) {
      assert.equal(error.code, 'GenericFailure');
      assert.equal(error.message, 'boom');
      assert.equal(error.cause.constructor, Error);
      assert.equal(error.cause.code, 'InvalidArg');
      assert.equal(error.cause.message, 'Create Error reference failed');
      assert.ok(!Object.hasOwn(error.cause, 'cause'));
    },
  },
  {
    // Nor does it take a reference to a string.
    name: 'a toJSON that throws a string',
    call: () => getFolderSize(withToJsonThrowing('boom')),
    check(error) {
      assert.equal(error.constructor, Error);
      assert.equal(error.code, 'InvalidArg');
      assert.equal(error.message, 'Create Error reference failed');
      assert.ok(!Object.hasOwn(error, 'cause'));
    },
  },

  // Cause chains that loop or never end: read a bounded number of times.
  (() => {
    let stringForms = 0;
    const loop = {
      toString: () => {
        stringForms += 1;
        return 'loop';
      },
    };
    loop.cause = loop;
    return {
      name: 'an object that is its own cause',
      call: () => getFolderSize(withToJsonThrowing(loop)),
      check(error) {
        assert.equal(error.code, 'GenericFailure');
        assert.equal(error.message, 'loop');
        assert.strictEqual(error.cause, loop);
        // Once as the thrown value, once as its own cause; the loop is not followed further.
        assert.equal(stringForms, 2);
      },
    };
  })(),
  (() => {
    let stringForms = 0;
    const first = {
      toString: () => {
        stringForms += 1;
        return 'first';
      },
    };
    const second = {
      toString: () => {
        stringForms += 1;
        return 'second';
      },
      cause: first,
    };
    first.cause = second;
    return {
      name: "two objects that are each other's cause",
      call: () => getFolderSize(withToJsonThrowing(first)),
      check(error) {
        assert.equal(error.message, 'first');
        assert.strictEqual(error.cause, second);
        // first, second, then first again as the cause of second, whose own cause is not read.
        assert.equal(stringForms, 3);
      },
    };
  })(),
  (() => {
    let causeReads = 0;
    const endless = () => ({
      get cause() {
        causeReads += 1;
        return endless();
      },
    });
    const top = endless();
    return {
      name: 'a cause getter that makes a new cause at every read',
      call: () => getFolderSize(withToJsonThrowing(top)),
      check(error) {
        assert.equal(error.code, 'GenericFailure');
        assert.equal(error.message, '[object Object]');
        assert.equal(typeof error.cause, 'object');
        assert.equal(causeReads, MAX_CAUSE_DEPTH);
      },
    };
  })(),
  (() => {
    const selfCaused = new Error('own cause');
    selfCaused.cause = selfCaused;
    return {
      name: 'an Error that is its own cause',
      call: () => getFolderSize(withToJsonThrowing(selfCaused)),
      check: theVeryValue(selfCaused),
    };
  })(),
];

test('getFolderSize throws at once for an argument that is not a string', { timeout: 30_000 }, async (t) => {
  for (const { name, call, check } of cases) {
    await t.test(name, () => {
      let returned;
      try {
        returned = call();
      } catch (error) {
        check(error);
        return;
      }
      if (returned instanceof Promise) returned.catch(() => {});
      assert.fail(`returned ${returned} instead of throwing`);
    });
  }
});
