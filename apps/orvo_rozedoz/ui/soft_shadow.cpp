/*
 * Paints a blurred shadow of a rounded rectangle with QPainter. paint grows and moves the shape,
 * then either fills it sharply when sigma() is zero or draws it into a mask padded by three
 * deviations at the device pixel ratio. It copies the mask's alpha into floats, runs three
 * horizontal-then-vertical box blurs sized by boxWidthsForGauss, and writes the tinted result back
 * into the mask before drawing it. reach() gives callers the margin the shadow can cover beyond
 * the shape.
 */
#include "ui/soft_shadow.h"

#include <QImage>
#include <QPainter>
#include <QPaintDevice>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace orvo {

namespace {

// Widths of three successive box blurs whose result approximates a Gaussian of deviation sigma
// (in device pixels); each width is odd.
std::array<int, 3> boxWidthsForGauss(qreal sigma)
{
    constexpr int passes = 3;
    // The box width whose three passes would match the variance sigma² exactly; sigma 2 gives
    // sqrt(17) ≈ 4.12.
    const qreal ideal = std::sqrt(12 * sigma * sigma / passes + 1);
    int lower = int(std::floor(ideal));
    // A box needs an odd width to have a centre, so the floor is taken down to odd: 4 becomes 3,
    // and the next width up is 5.
    if (lower % 2 == 0)
        --lower;
    const int upper = lower + 2;
    // How many passes take the smaller width so that the summed variance comes closest to sigma²;
    // for sigma 2 this is −24 / −16 = 1.5, rounded to 2, so the widths are 3, 3, 5.
    const qreal lowerCount = (12 * sigma * sigma - passes * lower * lower - 4 * passes * lower
                              - 3 * passes) / (-4.0 * lower - 4);
    const int m = int(std::lround(lowerCount));
    std::array<int, 3> widths{};
    for (int i = 0; i < passes; ++i)
        widths[size_t(i)] = i < m ? lower : upper;
    return widths;
}

// One box blur of radius r along lines of `count` values `stride` apart; outside is zero.
void boxBlurLine(const float *in, float *out, int count, int stride, int r)
{
    // Edge pixels still divide by the full width, so values fade towards zero past the ends
    // instead of being renormalised.
    const float scale = 1.0f / float(2 * r + 1);
    float sum = 0;
    // Starts with the window centred on index 0, covering −r…r, of which only the indices inside
    // the line count.
    for (int i = 0; i <= std::min(r, count - 1); ++i)
        sum += in[i * stride];
    for (int i = 0; i < count; ++i) {
        out[i * stride] = sum * scale;
        // Slides the window one step: adds the value entering at i+r+1 and drops the one at i−r,
        // so each output costs the same whatever r is.
        const int enter = i + r + 1;
        const int leave = i - r;
        if (enter < count)
            sum += in[enter * stride];
        if (leave >= 0)
            sum -= in[leave * stride];
    }
}

void gaussianBlur(std::vector<float> &alpha, int width, int height, qreal sigma)
{
    std::vector<float> scratch(alpha.size());
    // Each width does a horizontal pass into scratch and a vertical pass back into alpha, so the
    // result always ends in alpha; a width of 1 (radius 0) would change nothing and is skipped.
    for (const int boxWidth : boxWidthsForGauss(sigma)) {
        const int r = (boxWidth - 1) / 2;
        if (r <= 0)
            continue;
        for (int y = 0; y < height; ++y)
            boxBlurLine(alpha.data() + size_t(y) * size_t(width),
                        scratch.data() + size_t(y) * size_t(width), width, 1, r);
        for (int x = 0; x < width; ++x)
            boxBlurLine(scratch.data() + x, alpha.data() + x, height, width, r);
    }
}

} // namespace

qreal SoftShadow::sigma() const
{
    // For blur 12 this is 12 × 0.57735 + 0.5 ≈ 7.43; a zero or negative blur gives 0.
    return blur > 0 ? blur * 0.57735 + 0.5 : 0;
}

qreal SoftShadow::reach() const
{
    // Three deviations of blur, any outward spread, and the larger offset component; blur 12 with
    // offset (0, 4) reaches ceil(22.29) + 4 = 27.
    return std::ceil(3 * sigma()) + std::max<qreal>(spread, 0)
           + std::max(std::abs(offset.x()), std::abs(offset.y()));
}

void SoftShadow::paint(QPainter &painter, const QRectF &shape, qreal cornerRadius) const
{
    if (color.alpha() == 0)
        return;
    // A negative spread shrinks the shape; shrunk to nothing, no shadow is drawn.
    const QRectF caster = shape.adjusted(-spread, -spread, spread, spread).translated(offset);
    if (caster.isEmpty())
        return;
    // Spread grows the corners as well, and the radius is held between 0 and half the shorter
    // side, so a negative spread or an oversized corner still gives a valid rounded rect.
    const qreal radius = std::clamp(cornerRadius + spread, qreal(0),
                                    std::min(caster.width(), caster.height()) / 2);
    const qreal s = sigma();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (s <= 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawRoundedRect(caster, radius, radius);
        painter.restore();
        return;
    }

    // The shape is drawn into a mask with room for the blur, blurred, then tinted.
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Three deviations around the shape hold nearly all of the blur, which counts everything
    // outside the mask as zero.
    const qreal pad = std::ceil(3 * s);
    const QRectF area = caster.adjusted(-pad, -pad, pad, pad);
    // The mask is sized in device pixels so the blur runs at screen resolution, which is also why
    // sigma is scaled by dpr below.
    const int width = int(std::ceil(area.width() * dpr));
    const int height = int(std::ceil(area.height() * dpr));
    QImage mask(width, height, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        QPainter maskPainter(&mask);
        maskPainter.setRenderHint(QPainter::Antialiasing);
        maskPainter.scale(dpr, dpr);
        maskPainter.translate(-area.topLeft());
        maskPainter.setPen(Qt::NoPen);
        maskPainter.setBrush(Qt::white);
        maskPainter.drawRoundedRect(caster, radius, radius);
    }
    std::vector<float> alpha(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(mask.constScanLine(y));
        for (int x = 0; x < width; ++x)
            alpha[size_t(y) * size_t(width) + size_t(x)] = float(qAlpha(line[x])) / 255.0f;
    }
    gaussianBlur(alpha, width, height, s * dpr);

    // Each pixel takes the tint's colour with its alpha scaled by the blurred coverage, rounded
    // and held to 0…255, then premultiplied as the image format requires.
    const QRgb tint = color.rgba();
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(mask.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const float a = alpha[size_t(y) * size_t(width) + size_t(x)] * float(qAlpha(tint));
            const int pa = std::clamp(int(std::lround(a)), 0, 255);
            line[x] = qPremultiply(qRgba(qRed(tint), qGreen(tint), qBlue(tint), pa));
        }
    }
    // With the ratio set, drawImage maps the device-pixel mask back onto the logical area.
    mask.setDevicePixelRatio(dpr);
    painter.drawImage(area.topLeft(), mask);
    painter.restore();
}

} // namespace orvo
