#!/usr/bin/env bash
# DSD fixtures for the DSD add-on. No Debian tool writes DSD, so a second-order sigma-delta
# modulator written here makes 1-bit signals of known tones (sines at 50 % modulation) and
# stores them as DSF and DSDIFF; ffmpeg's decodes of them to 44.1 kHz float are the reference.
#   tone64.dsf / tone64.dff  DSD64 stereo, 2 s: 1000 Hz left, 440 Hz right; the DSF carries an
#                            ID3v2 title, the DSDIFF an artist, a title and a comment
#   tone128.dsf              DSD128 stereo, 0.5 s: 1000 Hz in both channels
#   tone256.dsf              DSD256 mono, 0.25 s: 1000 Hz
#   exact.dsf                DSD64 mono, 1000 Hz, whose samples fill its last 4096-byte block
set -euo pipefail
out="${1:?usage: dsd.sh DIR}/dsd"
mkdir -p "$out"
cd "$out"
for tool in python3 ffmpeg; do
  command -v "$tool" >/dev/null 2>&1 || { echo "dsd fixtures: $tool not installed, skipped" >&2; exit 0; }
done
if [ ! -s tone64.dsf ] || [ ! -s tone64.dff ] || [ ! -s tone128.dsf ] || [ ! -s tone256.dsf ] || [ ! -s exact.dsf ]; then
python3 - <<'PY'
import math, struct

def modulate(freq, rate, bits, amplitude=0.5):
    """1-bit samples (0/1) of a sine, by a second-order sigma-delta loop."""
    out = bytearray(bits)
    i1 = i2 = 0.0
    y = 1.0
    w = 2 * math.pi * freq / rate
    for n in range(bits):
        x = amplitude * math.sin(w * n)
        i1 += x - y
        i2 += i1 - y
        y = 1.0 if i2 >= 0 else -1.0
        out[n] = 1 if y > 0 else 0
    return out

def pack(bits, lsb_first):
    """Bytes of 8 samples each; the first sample in time is the most (or least) significant bit."""
    out = bytearray(len(bits) // 8)
    for i in range(len(out)):
        v = 0
        for k in range(8):
            if bits[8 * i + k]:
                v |= (1 << k) if lsb_first else (0x80 >> k)
        out[i] = v
    return bytes(out)

def id3_title(title):
    frame = b"\x03" + title.encode()
    body = b"TIT2" + struct.pack(">I", len(frame)) + b"\x00\x00" + frame
    n = len(body)
    size = bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])
    return b"ID3\x03\x00\x00" + size + body

def write_dsf(name, rate, channels, bits_per_channel, id3=b""):
    block = 4096
    chans = [pack(b, True) for b in channels]
    per_channel = len(chans[0])
    blocks = (per_channel + block - 1) // block
    data = bytearray()
    for g in range(blocks):
        for c in chans:
            part = c[g * block:(g + 1) * block]
            data += part + b"\x00" * (block - len(part))
    fmt = b"fmt " + struct.pack("<QIIIIIIQII", 52, 1, 0, 2 if len(chans) == 2 else 1, len(chans), rate, 1,
                                bits_per_channel, block, 0)
    data_chunk = b"data" + struct.pack("<Q", 12 + len(data)) + data
    total = 28 + len(fmt) + len(data_chunk) + len(id3)
    meta = 28 + len(fmt) + len(data_chunk) if id3 else 0
    head = b"DSD " + struct.pack("<QQQ", 28, total, meta)
    with open(name, "wb") as f:
        f.write(head + fmt + data_chunk + id3)

def chunk(cid, body):
    return cid + struct.pack(">Q", len(body)) + body + (b"\x00" if len(body) % 2 else b"")

def write_dff(name, rate, channels, artist, title, comment):
    chans = [pack(b, False) for b in channels]
    inter = bytearray(len(chans[0]) * len(chans))
    for i, c in enumerate(chans):
        inter[i::len(chans)] = c
    ids = b"SLFTSRGT" if len(chans) == 2 else b"C   "
    prop = chunk(b"PROP", b"SND " + chunk(b"FS  ", struct.pack(">I", rate)) +
                 chunk(b"CHNL", struct.pack(">H", len(chans)) + ids) + chunk(b"CMPR", b"DSD \x0enot compressed\x00"))
    def text(t):
        return struct.pack(">I", len(t)) + t.encode()
    diin = chunk(b"DIIN", chunk(b"DIAR", text(artist)) + chunk(b"DITI", text(title)))
    c = comment.encode()
    comt = chunk(b"COMT", struct.pack(">H", 1) + struct.pack(">HBBBBHHI", 2026, 12, 13, 23, 59, 0, 0, len(c)) + c +
                 (b"\x00" if len(c) % 2 else b""))
    body = b"DSD " + chunk(b"FVER", struct.pack(">I", 0x01050000)) + prop + chunk(b"DSD ", bytes(inter)) + diin + comt
    with open(name, "wb") as f:
        f.write(b"FRM8" + struct.pack(">Q", len(body)) + body)

DSD64 = 2822400
left, right = modulate(1000, DSD64, 2 * DSD64), modulate(440, DSD64, 2 * DSD64)
write_dsf("tone64.dsf", DSD64, [left, right], 2 * DSD64, id3_title("Fixture Tone"))
write_dff("tone64.dff", DSD64, [left, right], "Fixture Artist", "Fixture Title", "Made by a sigma-delta loop")
t128 = modulate(1000, 2 * DSD64, DSD64)
write_dsf("tone128.dsf", 2 * DSD64, [t128, t128], DSD64)
t256 = modulate(1000, 4 * DSD64, DSD64)
write_dsf("tone256.dsf", 4 * DSD64, [t256], DSD64)
exact = modulate(1000, DSD64, 4096 * 8 * 20)
write_dsf("exact.dsf", DSD64, [exact], len(exact))
PY
fi
for f in tone64.dsf tone64.dff; do
  [ -s "$f.f32" ] || ffmpeg -v error -y -i "$f" -ar 44100 -f f32le -c:a pcm_f32le "$f.f32"
done
