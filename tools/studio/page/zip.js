// Project archives: a writer of stored (uncompressed) zips and a reader of stored and
// deflated ones. Media are compressed already, so storing costs little and keeps the
// writer small; archives from other tools are mostly deflated, which the browser's
// DecompressionStream('deflate-raw') reads. Runs in the worker (the CRC of a large
// project would hold the page up).

const ZipArchive = (() => {
  const kLocalHeader = 0x04034b50;
  const kCentralHeader = 0x02014b50;
  const kEndOfDirectory = 0x06054b50;
  const kUtf8Names = 0x0800;  // general purpose flag bit 11: names are UTF-8
  const kStored = 0;
  const kDeflated = 8;
  const kLimit = 0xffffffff;  // beyond this a zip needs the zip64 records, which this writer does not make

  const crcTable = (() => {
    const table = new Uint32Array(256);
    for (let n = 0; n < 256; n++) {
      let c = n;
      for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      table[n] = c >>> 0;
    }
    return table;
  })();

  function crc32(bytes) {
    let crc = 0xffffffff;
    for (let i = 0; i < bytes.length; i++) crc = crcTable[(crc ^ bytes[i]) & 0xff] ^ (crc >>> 8);
    return (crc ^ 0xffffffff) >>> 0;
  }

  // MS-DOS date and time of `date`, as the local and central headers hold them.
  function dosTime(date) {
    const time = (date.getHours() << 11) | (date.getMinutes() << 5) | (date.getSeconds() >> 1);
    const day = ((date.getFullYear() - 1980) << 9) | ((date.getMonth() + 1) << 5) | date.getDate();
    return { time, day };
  }

  // entries: [{ name, bytes: Uint8Array }] in their order; returns the archive's bytes.
  function write(entries, date = new Date()) {
    const encoder = new TextEncoder();
    const { time, day } = dosTime(date);
    const parts = [];
    const central = [];
    let offset = 0;
    for (const entry of entries) {
      const name = encoder.encode(entry.name);
      const crc = crc32(entry.bytes);
      const size = entry.bytes.length;
      if (size >= kLimit || offset >= kLimit) throw new Error('the project is over 4 GB, more than a zip without zip64 holds');
      const local = new DataView(new ArrayBuffer(30));
      local.setUint32(0, kLocalHeader, true);
      local.setUint16(4, 20, true);
      local.setUint16(6, kUtf8Names, true);
      local.setUint16(8, kStored, true);
      local.setUint16(10, time, true);
      local.setUint16(12, day, true);
      local.setUint32(14, crc, true);
      local.setUint32(18, size, true);
      local.setUint32(22, size, true);
      local.setUint16(26, name.length, true);
      local.setUint16(28, 0, true);
      parts.push(new Uint8Array(local.buffer), name, entry.bytes);

      const record = new DataView(new ArrayBuffer(46));
      record.setUint32(0, kCentralHeader, true);
      record.setUint16(4, 20, true);
      record.setUint16(6, 20, true);
      record.setUint16(8, kUtf8Names, true);
      record.setUint16(10, kStored, true);
      record.setUint16(12, time, true);
      record.setUint16(14, day, true);
      record.setUint32(16, crc, true);
      record.setUint32(20, size, true);
      record.setUint32(24, size, true);
      record.setUint16(28, name.length, true);
      record.setUint32(42, offset, true);
      central.push(new Uint8Array(record.buffer), name);
      offset += 30 + name.length + size;
    }
    const directoryStart = offset;
    const directorySize = central.reduce((sum, part) => sum + part.length, 0);
    const end = new DataView(new ArrayBuffer(22));
    end.setUint32(0, kEndOfDirectory, true);
    end.setUint16(8, entries.length, true);
    end.setUint16(10, entries.length, true);
    end.setUint32(12, directorySize, true);
    end.setUint32(16, directoryStart, true);
    const all = [...parts, ...central, new Uint8Array(end.buffer)];
    const out = new Uint8Array(all.reduce((sum, part) => sum + part.length, 0));
    let at = 0;
    for (const part of all) {
      out.set(part, at);
      at += part.length;
    }
    return out;
  }

  // At most `limit` bytes: a file that inflates past the size its directory entry states
  // is refused as soon as it does (a few kilobytes can inflate to gigabytes).
  async function inflate(bytes, limit, name) {
    const reader = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate-raw')).getReader();
    const pieces = [];
    let total = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      total += value.length;
      if (total > limit) {
        await reader.cancel();
        throw new Error(`${name}: damaged in the zip archive (it unpacks to more than its stated ${limit} bytes)`);
      }
      pieces.push(value);
    }
    const out = new Uint8Array(total);
    let at = 0;
    for (const piece of pieces) {
      out.set(piece, at);
      at += piece.length;
    }
    return out;
  }

  // The files of an archive as { name: Uint8Array }, folders left out. Throws an Error
  // whose message says what is wrong with the archive.
  async function read(bytes) {
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    let end = -1;
    for (let i = bytes.length - 22; i >= Math.max(0, bytes.length - 22 - 0xffff); i--) {
      if (view.getUint32(i, true) === kEndOfDirectory) {
        end = i;
        break;
      }
    }
    if (end < 0) throw new Error('not a zip archive (no central directory at its end)');
    const count = view.getUint16(end + 10, true);
    let at = view.getUint32(end + 16, true);
    if (count === 0xffff || at === kLimit) throw new Error('a zip64 archive, which the page does not read; unzip it and open the folder');
    const decoder = new TextDecoder();
    const files = {};
    for (let n = 0; n < count; n++) {
      if (at + 46 > bytes.length || view.getUint32(at, true) !== kCentralHeader)
        throw new Error('a damaged zip archive (its directory breaks off)');
      const flags = view.getUint16(at + 8, true);
      const method = view.getUint16(at + 10, true);
      const crc = view.getUint32(at + 16, true);
      const packed = view.getUint32(at + 20, true);
      const size = view.getUint32(at + 24, true);
      const nameLength = view.getUint16(at + 28, true);
      const extraLength = view.getUint16(at + 30, true);
      const commentLength = view.getUint16(at + 32, true);
      const localAt = view.getUint32(at + 42, true);
      const name = decoder.decode(bytes.subarray(at + 46, at + 46 + nameLength));
      at += 46 + nameLength + extraLength + commentLength;
      if (name.endsWith('/')) continue;
      if (flags & 1) throw new Error(`${name}: encrypted in the zip archive; the page reads only unencrypted ones`);
      if (localAt + 30 > bytes.length || view.getUint32(localAt, true) !== kLocalHeader)
        throw new Error(`${name}: a damaged zip archive (no local header)`);
      const dataAt = localAt + 30 + view.getUint16(localAt + 26, true) + view.getUint16(localAt + 28, true);
      if (dataAt + packed > bytes.length) throw new Error(`${name}: a damaged zip archive (the file breaks off)`);
      const data = bytes.subarray(dataAt, dataAt + packed);
      let content;
      if (method === kStored) content = data.slice();
      else if (method === kDeflated) content = await inflate(data, size, name);
      else throw new Error(`${name}: packed with zip method ${method}; the page reads stored and deflated files`);
      if (content.length !== size || crc32(content) !== crc) throw new Error(`${name}: damaged in the zip archive (its checksum differs)`);
      files[name] = content;
    }
    return files;
  }

  return { write, read, crc32 };
})();
