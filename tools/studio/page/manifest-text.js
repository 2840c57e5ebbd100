// The manifest's text both ways: the page writes saver.toml from its form (the core's
// manifest reader then checks it, word for word as `kaleidra check`), and reads an opened
// project's saver.toml back into the form. The reader takes the TOML that manifests are
// made of (strings, integers, booleans, lists of strings, the [defaults] table,
// comments); anything else is an error that says where, and the project stays closed.

const ManifestText = (() => {
  function quote(text) {
    let out = '"';
    for (const character of String(text)) {
      const code = character.codePointAt(0);
      if (character === '"') out += '\\"';
      else if (character === '\\') out += '\\\\';
      else if (character === '\n') out += '\\n';
      else if (character === '\t') out += '\\t';
      else if (character === '\r') out += '\\r';
      else if (code < 0x20 || code === 0x7f) out += '\\u' + code.toString(16).padStart(4, '0');
      else out += character;
    }
    return out + '"';
  }

  function value(v) {
    if (typeof v === 'boolean') return v ? 'true' : 'false';
    if (typeof v === 'number') return String(v);
    if (Array.isArray(v)) return '[\n' + v.map((item) => '  ' + quote(item) + ',\n').join('') + ']';
    return quote(v);
  }

  // top: [[key, value]] in order (values left out when undefined); defaults likewise.
  function write(top, defaults) {
    let out = '# The manifest of a saver made with Kaleidra Studio; `kaleidra build` builds it.\n\n';
    for (const [key, v] of top) if (v !== undefined) out += `${key} = ${value(v)}\n`;
    out += '\n[defaults]\n';
    for (const [key, v] of defaults) if (v !== undefined) out += `${key} = ${value(v)}\n`;
    return out;
  }

  class ReadError extends Error {}

  // { top: {key: value}, defaults: {key: value} } of a manifest's text.
  function read(text) {
    const result = { top: {}, defaults: {} };
    let table = result.top;
    let at = 0;
    let line = 1;
    const fail = (what) => {
      throw new ReadError(`saver.toml:${line}: ${what}`);
    };
    const skipBlank = (newlines) => {
      for (;;) {
        const c = text[at];
        if (c === ' ' || c === '\t' || c === '\r') at++;
        else if (c === '\n' && newlines) {
          at++;
          line++;
        } else if (c === '#') {
          while (at < text.length && text[at] !== '\n') at++;
        } else return;
      }
    };
    const readString = () => {
      const open = text[at];
      at++;
      let out = '';
      if (open === "'") {
        const end = text.indexOf("'", at);
        if (end < 0 || text.slice(at, end).includes('\n')) fail('a text without its closing quote');
        out = text.slice(at, end);
        at = end + 1;
        return out;
      }
      for (;;) {
        const c = text[at++];
        if (c === undefined || c === '\n') fail('a text without its closing quote');
        if (c === '"') return out;
        if (c !== '\\') {
          out += c;
          continue;
        }
        const e = text[at++];
        const simple = { n: '\n', t: '\t', r: '\r', b: '\b', f: '\f', '"': '"', '\\': '\\' };
        if (e in simple) out += simple[e];
        else if (e === 'u' || e === 'U') {
          const digits = e === 'u' ? 4 : 8;
          const hex = text.slice(at, at + digits);
          if (!/^[0-9A-Fa-f]+$/.test(hex) || hex.length !== digits) fail('a broken \\u escape');
          out += String.fromCodePoint(parseInt(hex, 16));
          at += digits;
        } else fail(`an unknown escape \\${e}`);
      }
    };
    const readValue = () => {
      const c = text[at];
      if (c === '"' || c === "'") {
        if (text.startsWith(c.repeat(3), at)) fail('a multi-line text, which the page does not read; use one line');
        return readString();
      }
      if (c === '[') {
        at++;
        const list = [];
        for (;;) {
          skipBlank(true);
          if (text[at] === ']') {
            at++;
            return list;
          }
          list.push(readValue());
          skipBlank(true);
          if (text[at] === ',') at++;
          else if (text[at] !== ']') fail('a list whose items are not separated by commas');
        }
      }
      const word = /^(true|false|[+-]?[0-9][0-9_]*)/.exec(text.slice(at, at + 40));
      if (!word) fail('a value the page does not read (texts, numbers, true/false and lists of texts)');
      at += word[0].length;
      if (word[0] === 'true' || word[0] === 'false') return word[0] === 'true';
      return parseInt(word[0].replace(/_/g, ''), 10);
    };
    for (;;) {
      skipBlank(true);
      if (at >= text.length) return result;
      if (text[at] === '[') {
        const end = text.indexOf(']', at);
        const name = end < 0 ? '' : text.slice(at + 1, end).trim();
        if (name !== 'defaults') fail(`a table [${name}] other than [defaults]`);
        table = result.defaults;
        at = end + 1;
      } else {
        const key = /^([A-Za-z0-9_-]+|"[^"\n]*")/.exec(text.slice(at, at + 200));
        if (!key) fail('a line that is not KEY = VALUE');
        at += key[0].length;
        skipBlank(false);
        if (text[at] !== '=') fail(`no = after ${key[0]}`);
        at++;
        skipBlank(false);
        table[key[0].replace(/^"|"$/g, '')] = readValue();
      }
      skipBlank(false);
      if (at < text.length && text[at] !== '\n') fail('more after a value on its line');
    }
  }

  return { write, read, quote, ReadError };
})();
