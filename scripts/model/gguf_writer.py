"""Writes and reads GGUF files with numpy and struct alone (no gguf package).

Layout (little-endian): magic b"GGUF", version 3 (uint32), tensor count and key count
(uint64); key/value pairs (key string, uint32 value type, value); tensor infos (name,
uint32 dimension count, uint64 dimensions innermost first, uint32 ggml type, uint64 offset
into the data section); zero padding to the alignment (general.alignment, default 32); the
tensor data, each tensor at a multiple of the alignment. A string is a uint64 length and
its bytes. Values are written with the types gguf-py gives them: Python ints in arrays as
int32, floats as float32, strings as strings.
"""

import struct

import numpy as np

import ggml_writer as gw

MAGIC = b"GGUF"
VERSION = 3
ALIGNMENT = 32

# Value types.
UINT8, INT8, UINT16, INT16, UINT32, INT32, FLOAT32, BOOL, STRING, ARRAY, UINT64, INT64, FLOAT64 = range(13)
_SCALAR = {UINT8: "<B", INT8: "<b", UINT16: "<H", INT16: "<h", UINT32: "<I", INT32: "<i",
           FLOAT32: "<f", BOOL: "<?", UINT64: "<Q", INT64: "<q", FLOAT64: "<d"}

# ggml tensor types this writer encodes (the ids of ggml_writer).
F32, F16, Q8_0, Q5_0, Q5_1, Q4_0, Q4_1 = gw.F32, gw.F16, gw.Q8_0, gw.Q5_0, gw.Q5_1, gw.Q4_0, gw.Q4_1
TYPE_NAMES = {"f32": F32, "f16": F16, "q8_0": Q8_0, "q5_0": Q5_0, "q5_1": Q5_1, "q4_0": Q4_0,
              "q4_1": Q4_1}


def _string(s):
    b = s.encode("utf-8") if isinstance(s, str) else bytes(s)
    return struct.pack("<Q", len(b)) + b


def _element_type(values):
    v = values[0]
    if isinstance(v, (str, bytes)):
        return STRING
    if isinstance(v, bool):
        return BOOL
    if isinstance(v, (int, np.integer)):
        return INT32
    return FLOAT32


class GgufWriter:
    def __init__(self, arch):
        self.values = []  # (key, type, payload bytes)
        self.tensors = []  # (name, ne, ttype, data bytes)
        self.add_string("general.architecture", arch)

    def _add(self, key, vtype, payload):
        if any(k == key for k, _, _ in self.values):
            raise ValueError(f"duplicate key {key}")
        self.values.append((key, vtype, payload))

    def add_uint32(self, key, v):
        self._add(key, UINT32, struct.pack("<I", v))

    def add_int32(self, key, v):
        self._add(key, INT32, struct.pack("<i", v))

    def add_float32(self, key, v):
        self._add(key, FLOAT32, struct.pack("<f", v))

    def add_bool(self, key, v):
        self._add(key, BOOL, struct.pack("<?", bool(v)))

    def add_string(self, key, v):
        self._add(key, STRING, _string(v))

    def add_array(self, key, values):
        etype = _element_type(values) if len(values) else INT32
        body = struct.pack("<IQ", etype, len(values))
        if etype == STRING:
            body += b"".join(_string(v) for v in values)
        else:
            body += np.asarray(values, dtype=_SCALAR[etype]).tobytes()
        self._add(key, ARRAY, body)

    def move_to_end(self, keys):
        """The bulk tokenizer arrays go last, as the transcribe.cpp converter writes them."""
        tail = [v for v in self.values if v[0] in keys]
        self.values = [v for v in self.values if v[0] not in keys] + tail

    def add_tensor(self, name, array, ttype):
        """array in PyTorch order (outermost first); stored with ne reversed."""
        a = np.ascontiguousarray(array, dtype=np.float32)
        ne = list(reversed(a.shape)) or [1]
        self.tensors.append((name, ne, ttype, gw.quantize(a.reshape(-1, ne[0]), ttype)))

    def write(self, path):
        out = bytearray(MAGIC + struct.pack("<IQQ", VERSION, len(self.tensors), len(self.values)))
        for key, vtype, payload in self.values:
            out += _string(key) + struct.pack("<I", vtype) + payload
        offset = 0
        offsets = []
        for name, ne, ttype, data in self.tensors:
            offsets.append(offset)
            out += _string(name) + struct.pack("<I", len(ne)) + struct.pack(f"<{len(ne)}Q", *ne)
            out += struct.pack("<IQ", ttype, offset)
            offset += (len(data) + ALIGNMENT - 1) // ALIGNMENT * ALIGNMENT
        out += bytes((-len(out)) % ALIGNMENT)
        for (name, ne, ttype, data), off in zip(self.tensors, offsets):
            out += data + bytes((-len(data)) % ALIGNMENT)
        with open(path, "wb") as f:
            f.write(out)


class GgufFile:
    """values: key -> Python value (arrays as lists); tensors: name -> (ne, type, raw bytes)."""

    def __init__(self, path):
        self.data = open(path, "rb").read()
        self.pos = 0
        if self._take(4) != MAGIC:
            raise ValueError("not a GGUF file")
        version, n_tensors, n_values = struct.unpack("<IQQ", self._take(20))
        if version not in (2, 3):
            raise ValueError(f"GGUF version {version}")
        self.values = {}
        for _ in range(n_values):
            key = self._string()
            (vtype,) = struct.unpack("<I", self._take(4))
            self.values[key] = self._value(vtype)
        infos = []
        for _ in range(n_tensors):
            name = self._string()
            (n_dims,) = struct.unpack("<I", self._take(4))
            ne = list(struct.unpack(f"<{n_dims}Q", self._take(8 * n_dims)))
            ttype, offset = struct.unpack("<IQ", self._take(12))
            infos.append((name, ne, ttype, offset))
        align = self.values.get("general.alignment", ALIGNMENT)
        start = (self.pos + align - 1) // align * align
        self.tensors = {}
        for name, ne, ttype, offset in infos:
            count = int(np.prod(ne))
            size = gw.nbytes(ttype, count)
            self.tensors[name] = (ne, ttype, self.data[start + offset:start + offset + size])

    def _take(self, n):
        b = self.data[self.pos:self.pos + n]
        if len(b) != n:
            raise ValueError("truncated")
        self.pos += n
        return b

    def _string(self):
        (n,) = struct.unpack("<Q", self._take(8))
        return self._take(n).decode("utf-8", errors="replace")

    def _value(self, vtype):
        if vtype == STRING:
            return self._string()
        if vtype == ARRAY:
            etype, count = struct.unpack("<IQ", self._take(12))
            return [self._value(etype) for _ in range(count)]
        fmt = _SCALAR[vtype]
        return struct.unpack(fmt, self._take(struct.calcsize(fmt)))[0]

    def array(self, name):
        """The tensor as float32 in PyTorch order (outermost dimension first)."""
        ne, ttype, raw = self.tensors[name]
        count = int(np.prod(ne))
        return gw.dequantize(raw, ttype, count).reshape(list(reversed(ne)))
