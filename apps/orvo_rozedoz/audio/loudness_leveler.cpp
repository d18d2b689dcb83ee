#include "audio/loudness_leveler.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>

namespace orvo {
namespace {
// Quieter than this is a pause or silence: the gain holds rather than lifting the noise floor.
constexpr double gateLufs = -45.0;
constexpr double maxBoostDb = 12.0;
constexpr double maxCutDb = -24.0;
// A louder part is brought down within about a second; a quieter one is lifted over a few, so
// short pauses in speech are not pumped up.
constexpr double attackSeconds = 0.4;
constexpr double releaseSeconds = 3.0;
// Back to unity when turned off: at most a third of a second from the largest boost or cut.
constexpr double offDbPerSecond = 80.0;
// The limiter's ceiling (-1 dBFS) and how fast it lets go.
constexpr double ceiling = 0.891;
constexpr double limiterReleaseSeconds = 0.1;

double toAmplitude(double db)
{
    return std::pow(10.0, db / 20.0);
}
} // namespace

struct LoudnessLeveler::Meter
{
    ebur128_state *state;
    explicit Meter(int channels, int rate)
        : state(ebur128_init(unsigned(channels), unsigned(rate), EBUR128_MODE_S))
    {
    }
    ~Meter() { ebur128_destroy(&state); }
    Meter(const Meter &) = delete;
    Meter &operator=(const Meter &) = delete;
};

LoudnessLeveler::LoudnessLeveler() = default;
LoudnessLeveler::~LoudnessLeveler() = default;

void LoudnessLeveler::_reset(int channels, int rate)
{
    _state = std::make_unique<Meter>(channels, rate);
    _channels = channels;
    _rate = rate;
    _envelope = 0.0;
}

void LoudnessLeveler::process(float *samples, long frames, int channels, int rate)
{
    if (frames <= 0 || channels <= 0 || rate <= 0 || !isActive())
        return;
    const double startDb = _gainDb;
    const double seconds = double(frames) / rate;
    if (_enabled) {
        if (!_state || channels != _channels || rate != _rate)
            _reset(channels, rate);
        ebur128_add_frames_float(_state->state, samples, size_t(frames));
        double shortTerm = -HUGE_VAL;
        double momentary = -HUGE_VAL;
        ebur128_loudness_shortterm(_state->state, &shortTerm);
        ebur128_loudness_momentary(_state->state, &momentary);
        // A sudden loud part shows in the momentary loudness (400 ms) before the short-term (3 s)
        // follows: the louder of the two, less the momentary's usual lead, is what is heard.
        const double level = std::max(shortTerm, momentary - 3.0);
        if (std::isfinite(level) && level > gateLufs) {
            const double wanted = std::clamp(targetLufs - level, maxCutDb, maxBoostDb);
            const double tau = wanted < _gainDb ? attackSeconds : releaseSeconds;
            _gainDb += (wanted - _gainDb) * (1.0 - std::exp(-seconds / tau));
        }
    } else {
        _state.reset();
        _channels = 0;
        const double step = offDbPerSecond * seconds;
        _gainDb = std::abs(_gainDb) <= step ? 0.0 : _gainDb - std::copysign(step, _gainDb);
    }
    // The gain glides across the buffer; the limiter then keeps every frame under the ceiling.
    const double from = toAmplitude(startDb);
    const double to = toAmplitude(_gainDb);
    const double release = std::exp(-1.0 / (limiterReleaseSeconds * rate));
    for (long frame = 0; frame < frames; ++frame) {
        const double gain = from + (to - from) * double(frame + 1) / double(frames);
        float *at = samples + frame * channels;
        double peak = 0.0;
        for (int channel = 0; channel < channels; ++channel)
            peak = std::max(peak, std::abs(at[channel] * gain));
        _envelope = std::max(peak, _envelope * release);
        const double scale = _envelope > ceiling ? gain * ceiling / _envelope : gain;
        for (int channel = 0; channel < channels; ++channel)
            at[channel] = float(at[channel] * scale);
    }
}

} // namespace orvo
