// WAV recordings of cassettes: recordings synthesised here from a known pulse list (and
// variants of them made by sox) decode into the same pulses, with the detector that
// suits their polarity and channel; refused headers, progress and cancel; the tape's
// sound.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/timer.h"
#include "machine/interfaces/imessage_loop.h"
#include "machine/interfaces/sound.h"
#include "machine/state/stream.h"
#include "media/tape/tape_sound.h"
#include "media/tape/wave_file.h"
#include "tests/media/media_test_util.h"
#include "tests/util/temp_folder.h"

namespace CPU {
namespace {

using media_test::Buffer;
using media_test::Bytes;

constexpr uint32_t kClock = 985249;

// A tape as a program saved it: a leader of short pulses long enough for the detectors
// to decide, then data of short, medium and long pulses, and a few pauses.
std::vector<uint32_t> TapePulses() {
    std::vector<uint32_t> pulses(8000, 352);
    uint32_t seed = 12345;
    for (int i = 0; i < 1500; ++i) {
        seed = seed * 1103515245u + 12345u;
        static constexpr uint32_t kKinds[] = {352, 512, 672};
        pulses.push_back(kKinds[(seed >> 16) % 3]);
        if (i % 500 == 250) pulses.push_back(3000);
    }
    return pulses;
}

// The recording of a pulse list: every pulse one period of a square wave that starts
// with its falling edge, edges on the nearest sample; silence before and after.
std::vector<int16_t> Synthesise(const std::vector<uint32_t>& pulses, uint32_t rate,
                                int16_t amplitude = 20000) {
    const auto sampleAt = [rate](uint64_t cycle) {
        return size_t(std::llround(double(cycle) * rate / kClock));
    };
    const uint64_t lead = kClock / 20, tail = kClock / 5;
    std::vector<int16_t> samples(sampleAt(lead), 0);
    uint64_t t = lead;
    for (uint32_t p : pulses) {
        const size_t half = sampleAt(t + p / 2), end = sampleAt(t + p);
        samples.resize(half, int16_t(-amplitude));
        samples.resize(end, amplitude);
        t += p;
    }
    samples.resize(sampleAt(t + tail), 0);
    return samples;
}

// A WAV file with the canonical header, 16-bit samples, one or two channels.
TBuffer Wave(const std::vector<int16_t>& samples, uint32_t rate) {
    TBuffer file = MakeWaveHeader(uint32_t(samples.size() * 2));
    uint8_t* h = file.Data();
    for (int i = 0; i < 4; ++i) {
        h[24 + i] = uint8_t(rate >> (8 * i));
        h[28 + i] = uint8_t((rate * 2) >> (8 * i));
    }
    for (int16_t s : samples) {
        file.AppendByte(uint8_t(s));
        file.AppendByte(uint8_t(uint16_t(s) >> 8));
    }
    return file;
}

std::vector<int32_t> ImagePulses(const TBuffer& image) {
    CTapeFile tape;
    CSMem stream(image, u"decoded.tap");
    if (!tape.Load(&stream, nullptr)) return {};
    std::vector<int32_t> pulses;
    for (int32_t p; (p = tape.ReadPulse()) != -1;)
        pulses.push_back(p);
    return pulses;
}

// The decoded pulses against the source: the first one also holds the silence before
// the recording; each later one within one sample of its source.
void ExpectDecoded(const TBuffer& image, const std::vector<uint32_t>& source, uint32_t rate,
                   const std::string& what) {
    const std::vector<int32_t> decoded = ImagePulses(image);
    ASSERT_EQ(decoded.size(), source.size()) << what;
    // One sample, and the 8-cycle steps in which the image stores a pulse.
    const int32_t oneSample = int32_t((kClock + rate - 1) / rate) + 7;
    EXPECT_NEAR(decoded[0], int32_t(kClock / 20 + source[0]), oneSample) << what;
    int worst = 0;
    size_t at = 0;
    for (size_t i = 1; i < source.size(); ++i) {
        const int error = std::abs(decoded[i] - int32_t(source[i]));
        if (error > worst) worst = error, at = i;
    }
    EXPECT_LE(worst, oneSample) << what << ": pulse " << at << " decoded " << decoded[at]
                                << " from " << source[at];
}

bool Convert(CTapeSound& tape, const TBuffer& file, const char16_t* name,
             IProgress* progress = nullptr) {
    CSMem stream(file, name);
    return tape.Open(&stream, progress);
}

// ---- decoding --------------------------------------------------------------------------

TEST(WavDecode, SynthesisedRecordingsDecodeIntoTheirPulses) {
    const std::vector<uint32_t> pulses = TapePulses();
    for (uint32_t rate : {44100u, 22050u, 48000u, 96000u}) {
        CTapeSound tape(false);
        ASSERT_TRUE(Convert(tape, Wave(Synthesise(pulses, rate), rate), u"tape.wav")) << rate;
        EXPECT_TRUE(tape.IsLoaded());
        EXPECT_EQ(tape.ChosenDetector(), -1) << "the decoding state ends with the conversion";
        EXPECT_EQ(tape.Position(), 20u) << "rewound";
        ExpectDecoded(tape.Image(), pulses, rate, std::to_string(rate) + " Hz");
    }
}

// Stops the conversion's decoding at the moment a detector was chosen, to see which.
class TChoiceWatcher : public IProgress {
public:
    explicit TChoiceWatcher(CTapeSound* tape) : tape_(tape) {}
    bool Progress(const char*, uint32_t, uint32_t) override {
        if (chosen < 0) chosen = tape_->ChosenDetector();
        return true;
    }
    int32_t chosen = -1;

private:
    CTapeSound* tape_;
};

// A clock that moves 100 ms whenever it is read.
class TSteppingClock : public IClock {
public:
    int64_t Counter() const override { return now += 100; }
    double TicksPerMs() const override { return 1.0; }
    mutable int64_t now = 1000;
};

TEST(WavDecode, TheAmplitudeDoesNotMatter) {
    const std::vector<uint32_t> pulses = TapePulses();
    for (int16_t amplitude : {int16_t(600), int16_t(32000)}) {
        CTapeSound tape(false);
        ASSERT_TRUE(Convert(tape, Wave(Synthesise(pulses, 44100, amplitude), 44100), u"t.wav"));
        ExpectDecoded(tape.Image(), pulses, 44100, "amplitude " + std::to_string(amplitude));
    }
}

class WavSox : public ::testing::Test {
protected:
    void SetUp() override {
        if (!media_test::OnPath("sox")) GTEST_SKIP() << "sox is not installed (tools/setup.sh)";
        ASSERT_TRUE(dir_.Ok());
        pulses_ = TapePulses();
        media_test::WriteBytes(dir_.File("base.wav"), Wave(Synthesise(pulses_, 44100), 44100));
    }
    // Runs sox on the base recording (format options of the output, then effects); the
    // bytes it wrote.
    TBuffer Sox(const std::string& format, const char* name, const std::string& effects = "") {
        int status = -1;
        const std::string out =
            media_test::Run("sox -D '" + dir_.File("base.wav") + "' " + format + " '" +
                                dir_.File(name) + "' " + effects + " 2>&1",
                            status);
        EXPECT_EQ(status, 0) << out;
        return Buffer(media_test::ReadBytes(dir_.File(name)));
    }
    // Converts, reporting the detector chosen while decoding.
    bool ConvertWatched(CTapeSound& tape, const TBuffer& file, int32_t* chosen) {
        TChoiceWatcher watcher(&tape);
        const bool ok = Convert(tape, file, u"tape.wav", &watcher);
        *chosen = watcher.chosen;
        return ok;
    }

    TTempFolder dir_;
    std::vector<uint32_t> pulses_;
    TSteppingClock clock_;
};

TEST_F(WavSox, VariantsDecodeWithTheDetectorThatSuitsThem) {
    struct tVariant {
        const char* what;
        const char* format;
        const char* effects;
        int32_t detector; // 0/1 channel 0 falling/rising, 2/3 channel 1
    };
    const tVariant variants[] = {
        {"as synthesised", "", "", 0},
        {"inverted", "", "vol -1", 1},
        {"stereo, left silent", "", "remix 0 1", 2},
        {"stereo, left silent, inverted", "", "remix 0 1 vol -1", 3},
        {"stereo, both channels", "", "remix 1 1", 0},
        {"8-bit", "-b 8", "", 0},
        {"8-bit, inverted", "-b 8", "vol -1", 1},
        {"24-bit", "-b 24 -t wavpcm", "", 0},
        {"24-bit, stereo, left silent, inverted", "-b 24 -t wavpcm", "remix 0 1 vol -1", 3},
        {"32-bit", "-b 32 -t wavpcm", "", 0},
    };
    for (const tVariant& v : variants) {
        const TBuffer file = Sox(v.format, "variant.wav", v.effects);
        tWaveFormat format;
        ASSERT_TRUE(ParseWaveHeader(file.ConstData(), file.Size(), &format)) << v.what;
        CTapeSound tape(false, &clock_);
        int32_t chosen = -1;
        ASSERT_TRUE(ConvertWatched(tape, file, &chosen)) << v.what;
        EXPECT_EQ(chosen, v.detector) << v.what;
        ExpectDecoded(tape.Image(), pulses_, 44100, v.what);
    }
}

TEST_F(WavSox, ExtensibleHeadersAreRefused) {
    // sox's own choice for 24 bits is the extensible format, whose header is longer.
    const TBuffer extensible = Sox("-b 24", "ext24.wav");
    CTapeSound tape(false);
    EXPECT_FALSE(Convert(tape, extensible, u"ext24.wav"));
    EXPECT_FALSE(tape.IsLoaded());
}

TEST_F(WavSox, SoxReadsTheHeaderOmbrelWrites) {
    int status = -1;
    const std::string info = media_test::Run("soxi '" + dir_.File("base.wav") + "' 2>&1", status);
    ASSERT_EQ(status, 0) << info;
    EXPECT_NE(info.find("Channels       : 1"), std::string::npos) << info;
    EXPECT_NE(info.find("Sample Rate    : 44100"), std::string::npos) << info;
    EXPECT_NE(info.find("Precision      : 16-bit"), std::string::npos) << info;
    EXPECT_NE(info.find("Signed Integer PCM"), std::string::npos) << info;
}

// ---- headers ---------------------------------------------------------------------------

TEST(WavHeader, OwnHeaderFields) {
    const std::vector<uint8_t> h = Bytes(MakeWaveHeader(1000));
    const std::vector<uint8_t> want = {'R', 'I', 'F',  'F',  0x0C, 0x04, 0,    0,    'W',  'A', 'V',
                                       'E', 'f', 'm',  't',  ' ',  16,   0,    0,    0,    1,   0,
                                       1,   0,   0x44, 0xAC, 0,    0,    0x88, 0x58, 0x01, 0,   2,
                                       0,   16,  0,    'd',  'a',  't',  'a',  0xE8, 0x03, 0,   0};
    EXPECT_EQ(h, want);
}

TEST(WavHeader, RefusedHeaders) {
    const TBuffer good = Wave(Synthesise(std::vector<uint32_t>(100, 352), 44100), 44100);
    struct tPatch {
        const char* what;
        uint32_t offset;
        std::vector<uint8_t> bytes;
    };
    const tPatch patches[] = {
        {"not RIFF", 0, {'R', 'I', 'F', 'X'}},
        {"not WAVE", 8, {'A', 'V', 'I', ' '}},
        {"float samples", 20, {3, 0}},
        {"extensible format", 20, {0xFE, 0xFF}},
        {"no data chunk at 36", 36, {'L', 'I', 'S', 'T'}},
        {"no channels", 22, {0, 0}},
        {"three channels", 22, {3, 0}},
        {"rate 0", 24, {0, 0, 0, 0}},
        {"rate 4000", 24, {0xA0, 0x0F, 0, 0}},
        {"rate 1 MHz", 24, {0x40, 0x42, 0x0F, 0}},
        {"rate 4 GHz", 24, {0xFF, 0xFF, 0xFF, 0xFF}},
        // Depths that give no samples: refused rather than taken as an empty tape.
        {"no sample depth", 34, {0, 0}},
        {"12-bit samples", 34, {12, 0}},
        {"64-bit samples", 34, {64, 0}},
    };
    for (const tPatch& p : patches) {
        TBuffer bad = good;
        for (size_t i = 0; i < p.bytes.size(); ++i)
            bad.Data()[p.offset + i] = p.bytes[i];
        EXPECT_FALSE(ParseWaveHeader(bad.ConstData(), bad.Size(), nullptr)) << p.what;
        CTapeSound tape(false);
        EXPECT_FALSE(Convert(tape, bad, u"bad.wav")) << p.what;
        EXPECT_FALSE(tape.IsLoaded()) << p.what;
    }
    CTapeSound tape(false);
    EXPECT_FALSE(Convert(tape, good.Mid(0, 43), u"short.wav")) << "header cut short";
    CSMem closed;
    EXPECT_FALSE(tape.Open(&closed, nullptr));
}

TEST(WavDecode, ARecordingWithoutTapePulsesIsNoTape) {
    const struct {
        const char* what;
        std::vector<int16_t> samples;
    } cases[] = {
        {"five seconds of silence", std::vector<int16_t>(5 * 44100, 0)},
        {"no samples at all", {}},
    };
    for (const auto& c : cases) {
        CTapeSound tape(false);
        EXPECT_FALSE(Convert(tape, Wave(c.samples, 44100), u"quiet.wav")) << c.what;
        EXPECT_FALSE(tape.IsLoaded()) << c.what;
    }
}

TEST(WavHeader, DataLengthBeyondTheFileReadsWhatIsThere) {
    const std::vector<uint32_t> pulses = TapePulses();
    TBuffer file = Wave(Synthesise(pulses, 44100), 44100);
    for (int i = 0; i < 4; ++i)
        file.Data()[40 + i] = 0xFF; // a recorder that never wrote the length
    CTapeSound tape(false);
    ASSERT_TRUE(Convert(tape, file, u"open.wav"));
    ExpectDecoded(tape.Image(), pulses, 44100, "length 0xFFFFFFFF");
}

TEST(WavHeader, TheNameDecidesBetweenRecordingAndImage) {
    const TBuffer wav = Wave(Synthesise(TapePulses(), 44100), 44100);
    const std::vector<uint8_t> tapBytes = {'C', '6', '4', '-', 'T', 'A', 'P', 'E', '-', 'R', 'A',
                                           'W', 1,   0,   0,   0,   1,   0,   0,   0,   0x30};
    const TBuffer tap = Buffer(tapBytes);
    struct tName {
        const char16_t* name;
        const TBuffer* file;
        bool converted; // decoded as a recording
    };
    const tName names[] = {{u"GAME.WAV", &wav, true},
                           {u"game.Wav", &wav, true},
                           {u"GAME.TAP", &tap, false},
                           {u".wav", &tap, false},
                           {u"GAME.WAV.TAP", &tap, false}};
    for (const tName& n : names) {
        CTapeSound tape(false);
        ASSERT_TRUE(Convert(tape, *n.file, n.name));
        if (n.converted)
            EXPECT_GT(tape.Image().Size(), 8000u);
        else
            EXPECT_TRUE(tape.Image().Equals(tap));
    }
}

// ---- progress and cancel ---------------------------------------------------------------

class TProgressLog : public IProgress {
public:
    bool Progress(const char* text, uint32_t done, uint32_t total) override {
        texts.push_back(text);
        dones.push_back(done);
        totals.push_back(total);
        return int(dones.size()) != cancelAt;
    }
    std::vector<std::string> texts;
    std::vector<uint32_t> dones, totals;
    int cancelAt = -1;
};

TEST(WavProgress, ReportsAtMostEveryQuarterSecondAndCancelKeepsThePulses) {
    const TBuffer file = Wave(Synthesise(TapePulses(), 44100), 44100);
    const uint32_t total = file.Size() / 1000;
    TSteppingClock clock;
    {
        CTapeSound tape(false, &clock);
        TProgressLog log;
        ASSERT_TRUE(Convert(tape, file, u"p.wav", &log));
        ASSERT_GE(log.dones.size(), 5u);
        for (size_t i = 0; i < log.dones.size(); ++i) {
            EXPECT_EQ(log.texts[i], "Convert To Tape");
            EXPECT_EQ(log.totals[i], total);
            EXPECT_LE(log.dones[i], total);
            if (i) {
                EXPECT_GE(log.dones[i], log.dones[i - 1]);
            }
        }
    }
    {
        CTapeSound tape(false, &clock);
        TProgressLog log;
        log.cancelAt = 4;
        EXPECT_FALSE(Convert(tape, file, u"p.wav", &log));
        EXPECT_EQ(log.dones.size(), 4u);
        EXPECT_FALSE(tape.IsLoaded());
        EXPECT_EQ(tape.Position(), 20u) << "rewound";
        const std::vector<int32_t> kept = ImagePulses(tape.Image());
        EXPECT_GT(kept.size(), 100u) << "the pulses decoded so far stay";
        EXPECT_LT(kept.size(), TapePulses().size());
    }
    // Real time that never moves gives no report at all.
    {
        class TFrozen : public IClock {
        public:
            int64_t Counter() const override { return 5; }
            double TicksPerMs() const override { return 1.0; }
        } frozen;
        CTapeSound tape(false, &frozen);
        TProgressLog log;
        ASSERT_TRUE(Convert(tape, file, u"p.wav", &log));
        EXPECT_TRUE(log.dones.empty());
    }
}

// ---- sound -----------------------------------------------------------------------------

struct tSoundLog {
    std::vector<std::vector<int16_t>> writes;
    uint32_t rate = 0, bits = 0, ms = 0;
    int opened = 0, started = 0, released = 0;
    bool openSucceeds = true;
};

class TListeningOutput : public ISound {
public:
    explicit TListeningOutput(tSoundLog* log) : log_(log) {}
    bool Open(uint32_t rate, uint32_t bits, uint32_t ms) override {
        ++log_->opened;
        log_->rate = rate, log_->bits = bits, log_->ms = ms;
        return log_->openSucceeds;
    }
    void Close() override {}
    bool Reset() override { return true; }
    bool Start() override {
        ++log_->started;
        return true;
    }
    void Write(const TBuffer& samples) override {
        std::vector<int16_t> s(samples.Size() / 2);
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = int16_t(samples[2 * i] | (samples[2 * i + 1] << 8));
        log_->writes.push_back(s);
    }
    uint32_t QueuedBytes() override { return 0; }
    void SetVolume(uint32_t) override {}
    void Release() override {
        ++log_->released;
        delete this;
    }

private:
    tSoundLog* log_;
};

class TListeningTape : public CTapeSound {
public:
    explicit TListeningTape(tSoundLog* log) : CTapeSound(false), log_(log) {}

protected:
    ISound* NewSoundOutput() override { return new TListeningOutput(log_); }

private:
    tSoundLog* log_;
};

// The process-wide switch, given back as it was.
class WavSound : public ::testing::Test {
protected:
    void SetUp() override {
        was_ = CTapeSound::SoundSetting();
        CTapeSound::SetSoundSetting(true);
    }
    void TearDown() override { CTapeSound::SetSoundSetting(was_); }
    bool was_ = false;
};

std::vector<int16_t> Square(uint32_t high, uint32_t low) {
    std::vector<int16_t> s(high, CTapeSound::kSoundHigh);
    s.insert(s.end(), low, CTapeSound::kSoundLow);
    return s;
}

TEST_F(WavSound, EachPulseSoundsAsOneSquarePeriodAndPausesAsSilence) {
    tSoundLog log;
    {
        TListeningTape tape(&log);
        const std::vector<uint8_t> tap = {'C',  '6',  '4',  '-',  'T',  'A',  'P',  'E', '-', 'R',
                                          'A',  'W',  1,    0,    0,    0,    8,    0,   0,   0,
                                          0x30, 0x00, 0x00, 0x10, 0x00, 0x20, 0x01, 0x2F};
        CSMem stream(Buffer(tap), u"s.tap");
        ASSERT_TRUE(tape.Open(&stream, nullptr));
        tape.Play();
        EXPECT_EQ(log.opened, 0) << "no sound before the motor runs";
        tape.Clock(1, 0, nullptr); // motor on
        EXPECT_EQ(log.opened, 1);
        EXPECT_EQ(log.started, 1);
        EXPECT_EQ(log.rate, 44100u);
        EXPECT_EQ(log.bits, 16u);
        EXPECT_EQ(log.ms, 20u);
        EXPECT_TRUE(tape.HasSoundOutput());
        EXPECT_FALSE(tape.Wait()) << "playing: the loop sleeps as usual";
        while (tape.Countdown() != CTapeFile::kEndOfTape)
            tape.Clock(10, 0, nullptr);
        tape.Clock(10, CTapeFile::kPortMotor, nullptr); // the motor stops: keys up
        // 384 cycles: 17 samples; 4096: 183 of silence; 256: 11; 8: none (below half a
        // sample); 376: 16.83, rounded to 17.
        ASSERT_EQ(log.writes.size(), 4u);
        EXPECT_EQ(log.writes[0], Square(9, 8));
        EXPECT_EQ(log.writes[1], std::vector<int16_t>(183, 0));
        EXPECT_EQ(log.writes[2], Square(6, 5));
        EXPECT_EQ(log.writes[3], Square(9, 8));
    }
    EXPECT_EQ(log.released, 1) << "the end of the tape released the output";
}

TEST_F(WavSound, OutputsFollowTheMotorAndRecordingTakesTheWait) {
    tSoundLog log;
    TListeningTape tape(&log);
    tape.Record();
    tape.Clock(1, CTapeFile::kPortMotor, nullptr);
    EXPECT_FALSE(tape.HasSoundOutput()) << "motor off";
    tape.Clock(1, 0, nullptr);
    EXPECT_TRUE(tape.HasSoundOutput());
    EXPECT_TRUE(tape.Wait()) << "recording with sound: the sound paces the machine";
    // Recorded pulses are heard too.
    for (int c = 0; c < 192; ++c)
        tape.Clock(1, CTapeFile::kPortWrite, nullptr);
    for (int c = 0; c < 192; ++c)
        tape.Clock(1, 0, nullptr);
    tape.Clock(1, CTapeFile::kPortWrite, nullptr);
    // The first pulse (one cycle, from RECORD to the first rise) is too short to sound.
    ASSERT_EQ(log.writes.size(), 1u);
    EXPECT_EQ(log.writes[0], Square(9, 8));
    // Motor off: the output finishes its sound as the previous one, released at the
    // next change.
    tape.Clock(1, CTapeFile::kPortMotor | CTapeFile::kPortWrite, nullptr);
    EXPECT_FALSE(tape.HasSoundOutput());
    EXPECT_FALSE(tape.Wait());
    EXPECT_EQ(log.released, 0);
    tape.Clock(1, 0, nullptr);
    EXPECT_EQ(log.released, 1);
    EXPECT_EQ(log.opened, 2);
    tape.Stop();
    EXPECT_EQ(log.released, 2);
    EXPECT_FALSE(tape.Wait());
}

TEST_F(WavSound, NoSoundWithoutTheSettingOrWhenTheOutputFails) {
    tSoundLog log;
    CTapeSound::SetSoundSetting(false);
    {
        TListeningTape tape(&log);
        tape.Record();
        tape.Clock(1, 0, nullptr);
        EXPECT_FALSE(tape.HasSoundOutput());
        EXPECT_FALSE(tape.Wait());
    }
    EXPECT_EQ(log.opened, 0);
    CTapeSound::SetSoundSetting(true);
    log.openSucceeds = false;
    TListeningTape tape(&log);
    tape.Record();
    tape.Clock(1, 0, nullptr);
    EXPECT_EQ(log.opened, 1);
    EXPECT_EQ(log.released, 1);
    EXPECT_FALSE(tape.HasSoundOutput());
    EXPECT_FALSE(tape.Wait());
}

TEST_F(WavSound, AConvertedRecordingPlaysFromItsImageSilentlyDecoded) {
    tSoundLog log;
    TListeningTape tape(&log);
    const std::vector<uint32_t> pulses = TapePulses();
    CSMem stream(Wave(Synthesise(pulses, 44100), 44100), u"r.wav");
    ASSERT_TRUE(tape.Open(&stream, nullptr));
    EXPECT_EQ(log.opened, 0) << "converting makes no sound";
    // Played through the cassette port, every pulse after the first is signalled.
    tape.Play();
    size_t signalled = 0;
    while (tape.Countdown() != CTapeFile::kEndOfTape)
        if (tape.Clock(7, 0, nullptr) != -1) ++signalled;
    EXPECT_EQ(signalled, pulses.size());
    EXPECT_EQ(log.writes.size(), pulses.size());
}

} // namespace
} // namespace CPU
