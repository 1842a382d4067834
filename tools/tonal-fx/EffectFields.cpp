// The field table of every effect record tonal-fx can fill.
#include "EffectFields.h"

#include "AudioLibrary/fx/tonal_fx.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tonalfxtool {

namespace {

// Ties each effect's command-line name to its type number, record size and the byte offsets of its
// settable fields, then uses that table to write text values into a raw parameter record.
// makeKinds builds the table once and effectKinds hands out that single copy. findEffect picks a
// row from it, and setField patches a byte buffer which the caller has sized from that row's
// recordSize. Errors come back as a null pointer or as text, and nothing is printed here.
#define TFX_F32(rec, member) Field{#member, offsetof(rec, member), FieldKind::F32}
// The member's own name becomes the word a user types, so renaming a struct member also changes
// the accepted word. The kind is picked by hand and must match the member's real width, because
// setField writes 4 bytes for F32 and I32 and 8 for I64.
#define TFX_I32(rec, member) Field{#member, offsetof(rec, member), FieldKind::I32}
#define TFX_I64(rec, member) Field{#member, offsetof(rec, member), FieldKind::I64}

// Row order is the order of the --list output and of the search in findEffect, so if two rows
// shared a name or type the earlier one would win.
std::vector<EffectKind> makeKinds() {
    using C = TONAL_FXBuiltinChorusParams;
    using D = TONAL_FXBuiltinDistortionParams;
    using E = TONAL_FXBuiltinEchoParams;
    using Q = TONAL_FXBuiltinParamEqParams;
    using R = TONAL_FXBuiltinReverbParams;
    using S = TONAL_FXSweepParams;
    // Used by both the builtin-chorus and builtin-flanger rows, which take the same record; a
    // change here alters both.
    const std::vector<Field> chorus8 = {TFX_F32(C, fWetDryMix), TFX_F32(C, fDepth),    TFX_F32(C, fFeedback),
                                        TFX_F32(C, fFrequency), TFX_I32(C, lWaveform), TFX_F32(C, fDelay),
                                        TFX_I32(C, lPhase)};
    // Shared in the same way by the autowah and phaser rows.
    const std::vector<Field> sweep = {TFX_F32(S, fDryMix), TFX_F32(S, fWetMix), TFX_F32(S, fFeedback), TFX_F32(S, fRate),
                                      TFX_F32(S, fRange),  TFX_F32(S, fFreq),   TFX_I32(S, lChannel)};
    // In each row the size and the offsets must come from the same struct. With a smaller struct
    // in sizeof, setField could write past the end of the caller's buffer.
    return {
        {"builtin-chorus", TONAL_FX_BUILTIN_CHORUS, sizeof(C), chorus8},
        {"builtin-distortion", TONAL_FX_BUILTIN_DISTORTION, sizeof(D),
         {TFX_F32(D, fGain), TFX_F32(D, fEdge), TFX_F32(D, fPostEQCenterFrequency), TFX_F32(D, fPostEQBandwidth),
          TFX_F32(D, fPreLowpassCutoff)}},
        {"builtin-echo", TONAL_FX_BUILTIN_ECHO, sizeof(E),
         {TFX_F32(E, fWetDryMix), TFX_F32(E, fFeedback), TFX_F32(E, fLeftDelay), TFX_F32(E, fRightDelay),
          TFX_I32(E, lPanDelay)}},
        {"builtin-flanger", TONAL_FX_BUILTIN_FLANGER, sizeof(C), chorus8},
        {"builtin-parameq", TONAL_FX_BUILTIN_PARAMEQ, sizeof(Q),
         {TFX_F32(Q, fCenter), TFX_F32(Q, fBandwidth), TFX_F32(Q, fGain)}},
        {"builtin-reverb", TONAL_FX_BUILTIN_REVERB, sizeof(R),
         {TFX_F32(R, fInGain), TFX_F32(R, fReverbMix), TFX_F32(R, fReverbTime), TFX_F32(R, fHighFreqRTRatio)}},
        {"rotate", TONAL_FX_ROTATE, sizeof(TONAL_FXRotateParams),
         {TFX_F32(TONAL_FXRotateParams, fRate), TFX_I32(TONAL_FXRotateParams, lChannel)}},
        {"cross-echo", TONAL_FX_CROSS_ECHO, sizeof(TONAL_FXCrossEchoParams),
         {TFX_F32(TONAL_FXCrossEchoParams, fLevel), TFX_I32(TONAL_FXCrossEchoParams, lDelay)}},
        {"flanger", TONAL_FX_FLANGER, sizeof(TONAL_FXFlangerParams),
         {TFX_F32(TONAL_FXFlangerParams, fWetMix), TFX_F32(TONAL_FXFlangerParams, fSpeed),
          TFX_I32(TONAL_FXFlangerParams, lChannel)}},
        {"volume", TONAL_FX_VOLUMEX, sizeof(TONAL_FXVolumeParams),
         {TFX_I32(TONAL_FXVolumeParams, lChannel), TFX_F32(TONAL_FXVolumeParams, fVolume)}},
        {"peakeq", TONAL_FX_PEAKEQ, sizeof(TONAL_FXPeakEQParams),
         {TFX_I32(TONAL_FXPeakEQParams, lBand), TFX_F32(TONAL_FXPeakEQParams, fBandwidth),
          TFX_F32(TONAL_FXPeakEQParams, fQ), TFX_F32(TONAL_FXPeakEQParams, fCenter), TFX_F32(TONAL_FXPeakEQParams, fGain),
          TFX_I32(TONAL_FXPeakEQParams, lChannel)}},
        {"cross-reverb", TONAL_FX_CROSS_REVERB, sizeof(TONAL_FXCrossReverbParams),
         {TFX_F32(TONAL_FXCrossReverbParams, fLevel), TFX_I32(TONAL_FXCrossReverbParams, lDelay)}},
        {"lowpass", TONAL_FX_LOWPASS, sizeof(TONAL_FXLowPassParams),
         {TFX_F32(TONAL_FXLowPassParams, fResonance), TFX_F32(TONAL_FXLowPassParams, fCutOffFreq),
          TFX_I32(TONAL_FXLowPassParams, lChannel)}},
        {"damp", TONAL_FX_DAMP, sizeof(TONAL_FXDAmpParams),
         {TFX_F32(TONAL_FXDAmpParams, fTarget), TFX_F32(TONAL_FXDAmpParams, fQuiet), TFX_F32(TONAL_FXDAmpParams, fRate),
          TFX_F32(TONAL_FXDAmpParams, fGain), TFX_F32(TONAL_FXDAmpParams, fDelay), TFX_I32(TONAL_FXDAmpParams, lChannel)}},
        {"autowah", TONAL_FX_AUTOWAH, sizeof(S), sweep},
        {"echo-feedback", TONAL_FX_ECHO_FEEDBACK, sizeof(TONAL_FXEchoFeedbackParams),
         {TFX_F32(TONAL_FXEchoFeedbackParams, fDryMix), TFX_F32(TONAL_FXEchoFeedbackParams, fWetMix),
          TFX_F32(TONAL_FXEchoFeedbackParams, fFeedback), TFX_F32(TONAL_FXEchoFeedbackParams, fDelay),
          TFX_I32(TONAL_FXEchoFeedbackParams, lChannel)}},
        {"phaser", TONAL_FX_PHASER, sizeof(S), sweep},
        {"echo-simple", TONAL_FX_ECHO_SIMPLE, sizeof(TONAL_FXEchoSimpleParams),
         {TFX_F32(TONAL_FXEchoSimpleParams, fDryMix), TFX_F32(TONAL_FXEchoSimpleParams, fWetMix),
          TFX_F32(TONAL_FXEchoSimpleParams, fDelay), TFX_I32(TONAL_FXEchoSimpleParams, lChannel)}},
        {"chorus", TONAL_FX_CHORUS, sizeof(TONAL_FXChorusParams),
         {TFX_F32(TONAL_FXChorusParams, fDryMix), TFX_F32(TONAL_FXChorusParams, fWetMix),
          TFX_F32(TONAL_FXChorusParams, fFeedback), TFX_F32(TONAL_FXChorusParams, fMinSweep),
          TFX_F32(TONAL_FXChorusParams, fMaxSweep), TFX_F32(TONAL_FXChorusParams, fRate),
          TFX_I32(TONAL_FXChorusParams, lChannel)}},
        {"allpass", TONAL_FX_ALLPASS, sizeof(TONAL_FXAllPassParams),
         {TFX_F32(TONAL_FXAllPassParams, fGain), TFX_F32(TONAL_FXAllPassParams, fDelay),
          TFX_I32(TONAL_FXAllPassParams, lChannel)}},
        {"limiter", TONAL_FX_LIMITER, sizeof(TONAL_FXLimiterParams),
         {TFX_F32(TONAL_FXLimiterParams, fThreshold), TFX_F32(TONAL_FXLimiterParams, fAttack),
          TFX_F32(TONAL_FXLimiterParams, fRelease), TFX_I32(TONAL_FXLimiterParams, lChannel)}},
        {"distortion", TONAL_FX_DISTORTION, sizeof(TONAL_FXDistortionParams),
         {TFX_F32(TONAL_FXDistortionParams, fDrive), TFX_F32(TONAL_FXDistortionParams, fDryMix),
          TFX_F32(TONAL_FXDistortionParams, fWetMix), TFX_F32(TONAL_FXDistortionParams, fFeedback),
          TFX_F32(TONAL_FXDistortionParams, fVolume), TFX_I32(TONAL_FXDistortionParams, lChannel)}},
        {"compressor", TONAL_FX_COMPRESSOR, sizeof(TONAL_FXCompressorParams),
         {TFX_F32(TONAL_FXCompressorParams, fGain), TFX_F32(TONAL_FXCompressorParams, fThreshold),
          TFX_F32(TONAL_FXCompressorParams, fRatio), TFX_F32(TONAL_FXCompressorParams, fAttack),
          TFX_F32(TONAL_FXCompressorParams, fRelease), TFX_I32(TONAL_FXCompressorParams, lChannel)}},
        {"biquad", TONAL_FX_BIQUAD, sizeof(TONAL_FXBiquadParams),
         {TFX_I32(TONAL_FXBiquadParams, lFilter), TFX_F32(TONAL_FXBiquadParams, fCenter),
          TFX_F32(TONAL_FXBiquadParams, fGain), TFX_F32(TONAL_FXBiquadParams, fBandwidth),
          TFX_F32(TONAL_FXBiquadParams, fQ), TFX_F32(TONAL_FXBiquadParams, fS), TFX_I32(TONAL_FXBiquadParams, lChannel)}},
        {"stereo-echo", TONAL_FX_ECHO_STEREO, sizeof(TONAL_FXStereoEchoParams),
         {TFX_F32(TONAL_FXStereoEchoParams, fDryMix), TFX_F32(TONAL_FXStereoEchoParams, fWetMix),
          TFX_F32(TONAL_FXStereoEchoParams, fFeedback), TFX_F32(TONAL_FXStereoEchoParams, fDelay),
          TFX_I32(TONAL_FXStereoEchoParams, bStereo), TFX_I32(TONAL_FXStereoEchoParams, lChannel)}},
        {"pitchshift", TONAL_FX_PITCHSHIFT, sizeof(TONAL_FXPitchShiftParams),
         {TFX_F32(TONAL_FXPitchShiftParams, fPitchShift), TFX_F32(TONAL_FXPitchShiftParams, fSemitones),
          TFX_I64(TONAL_FXPitchShiftParams, lFFTsize), TFX_I64(TONAL_FXPitchShiftParams, lOsamp),
          TFX_I32(TONAL_FXPitchShiftParams, lChannel)}},
        {"reverb", TONAL_FX_REVERB, sizeof(TONAL_FXReverbParams),
         {TFX_F32(TONAL_FXReverbParams, fDryMix), TFX_F32(TONAL_FXReverbParams, fWetMix),
          TFX_F32(TONAL_FXReverbParams, fRoomSize), TFX_F32(TONAL_FXReverbParams, fDamp),
          TFX_F32(TONAL_FXReverbParams, fWidth), TFX_I32(TONAL_FXReverbParams, lMode),
          TFX_I32(TONAL_FXReverbParams, lChannel)}},
    };
}

#undef TFX_F32
#undef TFX_I32
#undef TFX_I64

}  // namespace

const std::vector<EffectKind>& effectKinds() {
    // Built on the first call and not changed afterwards, so the row pointers that findEffect
    // returns stay valid until the program exits.
    static const std::vector<EffectKind> kinds = makeKinds();
    return kinds;
}

const EffectKind* findEffect(const std::string& word) {
    // Names are tried first and must match exactly, case included; only a word that is no name is
    // read as a number.
    for (const EffectKind& k : effectKinds())
        if (word == k.name) return &k;
    // strtoul sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would look like a failure.
    errno = 0;
    char* end = nullptr;
    // Base 0 takes the base from the prefix: "0x10" and "16" both give 16, while "010" is octal
    // and gives 8.
    const unsigned long type = std::strtoul(word.c_str(), &end, 0);
    // The empty word needs its own test, since strtoul would give 0 with end on the terminator.
    // Trailing characters, as in "12x", leave *end non-zero and are refused.
    if (word.empty() || errno || *end) return nullptr;
    // The number is compared uncut, so one too large for a 32-bit type finds no row instead of
    // wrapping onto a real one.
    for (const EffectKind& k : effectKinds())
        if (k.type == type) return &k;
    return nullptr;
}

// An empty result means success. The record must hold at least kind.recordSize bytes, because
// offsets are not checked against its size. A value is written only after it has parsed in full,
// so an error leaves the record as it was, and a field given twice keeps the last value.
std::string setField(const EffectKind& kind, std::vector<uint8_t>& record, const std::string& word) {
    // The split is at the first '=', so "fGain=1=2" yields the value "1=2", which is then refused
    // as a number. "=5" yields an empty name and ends in the unknown-field message.
    const size_t eq = word.find('=');
    if (eq == std::string::npos) return "expected field=value, got \"" + word + "\"";
    const std::string name = word.substr(0, eq), value = word.substr(eq + 1);
    for (const Field& f : kind.fields) {
        if (name != f.name) continue;
        errno = 0;
        char* end = nullptr;
        if (f.kind == FieldKind::F32) {
            // Forms such as "-6", "0.5" and "1e3" parse; "1e50" is too large for a float, sets
            // errno and is refused.
            const float v = std::strtof(value.c_str(), &end);
            if (value.empty() || errno || *end) return "not a number for " + name + ": \"" + value + "\"";
            // Copying bytes avoids any need for the buffer to be aligned for the field's type.
            std::memcpy(record.data() + f.offset, &v, sizeof(v));
        } else {
            // Base 0 again, so hexadecimal and octal prefixes count here too.
            const long long v = std::strtoll(value.c_str(), &end, 0);
            if (value.empty() || errno || *end) return "not an integer for " + name + ": \"" + value + "\"";
            if (f.kind == FieldKind::I32) {
                // Parsing in long long lets 3000000000 be seen and refused; cast straight to 32
                // bits it would turn into -1294967296.
                if (v < INT32_MIN || v > INT32_MAX) return "out of range for " + name + ": \"" + value + "\"";
                // Narrowed first so that exactly 4 bytes are copied and the next field is left
                // alone.
                const auto v32 = static_cast<int32_t>(v);
                std::memcpy(record.data() + f.offset, &v32, sizeof(v32));
            } else {
                // No range test is needed, as strtoll has already reported overflow through errno.
                const auto v64 = static_cast<int64_t>(v);
                std::memcpy(record.data() + f.offset, &v64, sizeof(v64));
            }
        }
        return {};
    }
    // Reached only when no field matched. For "fGain=1" on the volume effect the text ends in
    // "(fields: lChannel, fVolume)".
    std::string known;
    for (const Field& f : kind.fields) known += std::string(known.empty() ? "" : ", ") + f.name;
    return "no field \"" + name + "\" in " + kind.name + " (fields: " + known + ")";
}

}  // namespace tonalfxtool
