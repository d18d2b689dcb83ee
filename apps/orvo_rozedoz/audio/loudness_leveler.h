#pragma once

#include <memory>

namespace orvo {

// Evens out loudness: the short-term loudness (EBU R 128) of what has played sets a gain that
// brings it to `targetLufs`, moved smoothly (down quickly, up slowly), and a peak limiter keeps
// the raised parts from clipping. It adds no latency: the gain comes from audio already heard.
// Works in place on interleaved 32-bit float samples, on one thread.
class LoudnessLeveler
{
public:
    static constexpr double targetLufs = -16.0;

    LoudnessLeveler();
    ~LoudnessLeveler();
    LoudnessLeveler(const LoudnessLeveler &) = delete;
    LoudnessLeveler &operator=(const LoudnessLeveler &) = delete;

    // Turned off, the gain glides back to unity and the samples are then left alone; turned on,
    // it starts from unity, so neither way cuts or jumps the sound.
    void setEnabled(bool enabled) { _enabled = enabled; }
    bool isActive() const { return _enabled || _gainDb != 0.0; }

    void process(float *samples, long frames, int channels, int rate);

    double gainDb() const { return _gainDb; }

private:
    void _reset(int channels, int rate);

    struct Meter; // the EBU R 128 measure
    std::unique_ptr<Meter> _state;
    int _channels = 0;
    int _rate = 0;
    bool _enabled = false;
    double _gainDb = 0.0;
    double _envelope = 0.0; // the limiter's peak follower
};

} // namespace orvo
