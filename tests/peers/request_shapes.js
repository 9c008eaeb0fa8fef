// The JSON bodies of the client's group and chat-room requests, as the
// collaboration service expects them: members in this order and of these
// kinds, no other member. check(text) takes one channel message (header
// lines, an empty line, the body) and answers undefined for a command it
// does not know, "ok", or what is wrong.
'use strict';

const text = 'text';
const int = 'int';
const bool = 'bool';
// A value that may also be null.
const orNull = (kind) => ({ or: [kind, 'null'] });
const user = { object: [['uid', text], ['cid', text], ['name', orNull(text)], ['type', int]] };
const users = { array: user };
const group = [['gid', text], ['cid', text], ['name', orNull(text)]];
const info = [['info', text]];

const shapes = {
  1401: [['name', text], ['topic', orNull(text)], ['type', int], ['maxnum', int], ['auth', int], ['user', users]],
  1403: [...group, ...info, ['cancel', bool], ['inviter', orNull(user)], ['invitee', users]],
  1405: [...group, ...info, ['inviter', user], ['invitee', orNull(user)], ['response', text]],
  1407: [...group, ['passcode', text], ['proposer', user]],
  1409: [...group, ...info, ['proposer', user], ['response', text]],
  1411: [...group, ['out', users]],
  1413: [...group, ['quitter', users]],
  1415: [...group, ...['topic'].map((k) => [k, orNull(text)]),
    ...['type', 'maxnum', 'auth', 'rxflag'].map((k) => [k, orNull(int)])],
  1419: [...group, ['handler', user], ['member', users]],
  1421: [...group, ['passcode', text], ['owner', user]],
  1423: [...group, ['user', users]],
  1425: [...group, ['rxflag', text]],
  1427: [...group],
  1429: [['act_mode', int], ['gid', text], ['cid', text], ['set', { object: [['type', text], ['value', int]] }]],
  1431: [['act_mode', int], ['gid', text], ['cid', text], ['set', { object: [['type', text], ['value', int]] }],
    ['user', users]],
  1433: [...info, ['gid', text], ['cid', text], ['type', text]],
  4117: [...group, ['handler', user], ['admin', users]],
  // Chat rooms: every member a text, an empty one written as "".
  103: [['app_id', text]],
  105: [['app_id', text]],
  1605: [['app_id', text], ['room_id', text], ['msg', text]],
  1607: [['app_id', text]],
  1701: [['app_id', text], ['json_body', text]],
};

function kindOf(v) {
  if (v === null) return 'null';
  if (Array.isArray(v)) return 'array';
  if (typeof v === 'string') return text;
  if (typeof v === 'boolean') return bool;
  if (typeof v === 'number') return Number.isInteger(v) ? int : 'number';
  return 'object';
}

// The first problem of value against shape at path, or null.
function problem(value, shape, path) {
  if (Array.isArray(shape)) {
    // [key, kind] pairs: an object with exactly these members in this order.
    if (kindOf(value) !== 'object') return `${path}: ${kindOf(value)}, not an object`;
    const keys = Object.keys(value);
    const want = shape.map(([k]) => k);
    if (keys.join(',') !== want.join(',')) return `${path}: members ${keys.join(',')}, not ${want.join(',')}`;
    for (const [k, kind] of shape) {
      const p = problem(value[k], kind, `${path}.${k}`);
      if (p) return p;
    }
    return null;
  }
  if (shape.or) {
    const fits = shape.or.some((s) => problem(value, s, path) === null);
    return fits ? null : `${path}: ${JSON.stringify(value)} is none of ${JSON.stringify(shape.or)}`;
  }
  if (typeof shape === 'string') return kindOf(value) === shape ? null : `${path}: ${kindOf(value)}, not ${shape}`;
  if (shape.object) return problem(value, shape.object, path);
  if (shape.array) {
    if (kindOf(value) !== 'array') return `${path}: ${kindOf(value)}, not an array`;
    for (let i = 0; i < value.length; i++) {
      const p = problem(value[i], shape.array, `${path}[${i}]`);
      if (p) return p;
    }
    return null;
  }
  return `${path}: unknown shape`;
}

function check(message) {
  const split = message.indexOf('\r\n\r\n');
  if (split < 0) return undefined;
  const cmd = /(?:^|\r\n)cmd:(-?\d+)(?:\r\n|$)/.exec(message.slice(0, split));
  if (!cmd || !shapes[cmd[1]]) return undefined;
  let body;
  try {
    body = JSON.parse(message.slice(split + 4));
  } catch (e) {
    return `body is no JSON: ${e.message}`;
  }
  return problem(body, shapes[cmd[1]], 'body') || 'ok';
}

module.exports = { check };
