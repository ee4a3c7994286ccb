// Byte arrays: the forms of bytes that the interface takes, and a store for
// bytes that arrive one at a time.

// The bytes as a Uint8Array, from a Uint8Array, an ArrayBuffer or any other
// typed array (a view of the same memory, not a copy).
export function asBytes(bytes) {
  if (bytes instanceof Uint8Array) return bytes;
  if (bytes instanceof ArrayBuffer) return new Uint8Array(bytes);
  if (ArrayBuffer.isView(bytes)) return new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  throw new TypeError('bytes must be a Uint8Array, an ArrayBuffer or a typed array');
}

// Bytes collected one at a time, as the converter's streams deliver them.
export class ByteSink {
  constructor() {
    this.bytes = new Uint8Array(65536);
    this.length = 0;
  }
  push(byte) {
    if (this.length === this.bytes.length) {
      const larger = new Uint8Array(this.bytes.length * 2);
      larger.set(this.bytes);
      this.bytes = larger;
    }
    this.bytes[this.length++] = byte;
  }
  take() {
    return this.bytes.slice(0, this.length);
  }
}
