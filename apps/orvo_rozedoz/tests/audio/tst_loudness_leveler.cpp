// The loudness stage on generated noise: parts 12 LU apart come out close together, the limiter
// holds the ceiling, and switching it off glides back to the untouched signal without a cut.
#include "audio/loudness_leveler.h"

#include <QtTest>

#include <ebur128.h>

#include <cmath>
#include <cstdint>
#include <vector>

using namespace orvo;

namespace {
constexpr int rate = 48000;
constexpr int channels = 2;
constexpr long bufferFrames = 1024;

// Deterministic noise, the same on every run.
class Noise
{
public:
    std::vector<float> next(long frames, double amplitude)
    {
        std::vector<float> samples(size_t(frames * channels));
        for (float &sample : samples) {
            _state = _state * 6364136223846793005ULL + 1442695040888963407ULL;
            sample = float(amplitude * (double(_state >> 40) / double(1 << 23) * 2.0 - 1.0));
        }
        return samples;
    }

private:
    std::uint64_t _state = 1;
};

double loudnessOf(const std::vector<float> &samples)
{
    ebur128_state *meter = ebur128_init(channels, rate, EBUR128_MODE_I);
    ebur128_add_frames_float(meter, samples.data(), samples.size() / channels);
    double lufs = 0;
    ebur128_loudness_global(meter, &lufs);
    ebur128_destroy(&meter);
    return lufs;
}

double rms(const std::vector<float> &samples)
{
    double sum = 0;
    for (float sample : samples)
        sum += double(sample) * sample;
    return std::sqrt(sum / double(samples.size()));
}
} // namespace

class TestLoudnessLeveler : public QObject
{
    Q_OBJECT

private slots:
    // A quiet part then a loud one, 12 dB apart: after a few seconds in each, both are near the
    // target, and no sample passes the ceiling, not even at the loud part's start.
    void partsApartComeOutClose()
    {
        LoudnessLeveler leveler;
        leveler.setEnabled(true);
        Noise noise;
        const long partFrames = 20L * rate;
        double peak = 0;
        std::vector<double> settled;
        for (const double amplitude : {0.1, 0.4}) {
            std::vector<float> tail;
            for (long done = 0; done < partFrames; done += bufferFrames) {
                std::vector<float> buffer = noise.next(bufferFrames, amplitude);
                leveler.process(buffer.data(), bufferFrames, channels, rate);
                for (float sample : buffer)
                    peak = std::max(peak, double(std::abs(sample)));
                if (done >= partFrames - 10L * rate)
                    tail.insert(tail.end(), buffer.begin(), buffer.end());
            }
            settled.push_back(loudnessOf(tail));
        }
        QVERIFY2(std::abs(settled[1] - settled[0]) < 1.5,
                 qPrintable(QString::number(settled[0]) + u' ' + QString::number(settled[1])));
        for (double lufs : settled)
            QVERIFY2(std::abs(lufs - LoudnessLeveler::targetLufs) < 2.0, qPrintable(QString::number(lufs)));
        QVERIFY2(peak <= 0.8915, qPrintable(QString::number(peak)));
    }

    // Turned off after lifting a quiet part, the gain glides back to unity within half a second,
    // never below the untouched level on the way; then the samples pass untouched.
    void turningOffGlidesBackWithoutACut()
    {
        LoudnessLeveler leveler;
        leveler.setEnabled(true);
        Noise noise;
        for (long done = 0; done < 15L * rate; done += bufferFrames) {
            std::vector<float> buffer = noise.next(bufferFrames, 0.02);
            leveler.process(buffer.data(), bufferFrames, channels, rate);
        }
        QVERIFY2(leveler.gainDb() > 6.0, qPrintable(QString::number(leveler.gainDb())));

        leveler.setEnabled(false);
        for (long done = 0; done < rate / 2; done += bufferFrames) {
            std::vector<float> buffer = noise.next(bufferFrames, 0.02);
            const double before = rms(buffer);
            leveler.process(buffer.data(), bufferFrames, channels, rate);
            QVERIFY(rms(buffer) >= before * 0.99);
        }
        QCOMPARE(leveler.gainDb(), 0.0);
        QVERIFY(!leveler.isActive());
        std::vector<float> buffer = noise.next(bufferFrames, 0.02);
        const std::vector<float> untouched = buffer;
        leveler.process(buffer.data(), bufferFrames, channels, rate);
        QVERIFY(buffer == untouched);
    }
};

QTEST_GUILESS_MAIN(TestLoudnessLeveler)
#include "tst_loudness_leveler.moc"
