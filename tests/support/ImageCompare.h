// How alike two screenshots look to a person: a screen drawn at 192 dpi,
// halved, against the same screen at 96 dpi. Both are slightly blurred
// first, as an eye at the right distance does, so that a glyph hinted a
// little differently at its larger size counts for little and a missing,
// moved or cut part counts for much.
#pragma once

#include <QImage>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace parlex_test {

// An image's red, green and blue as numbers, blurred by a Gaussian of one
// pixel (the binomial kernel 1 4 6 4 1, across and down; edges repeated).
struct Planes {
    int width = 0, height = 0;
    std::vector<std::array<double, 3>> pixels;
};

inline Planes Blurred(const QImage& image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    Planes planes{rgb.width(), rgb.height(), {}};
    planes.pixels.resize(static_cast<std::size_t>(planes.width) * planes.height);
    for (int y = 0; y < planes.height; ++y)
        for (int x = 0; x < planes.width; ++x) {
            const QRgb pixel = rgb.pixel(x, y);
            planes.pixels[static_cast<std::size_t>(y) * planes.width + x] = {double(qRed(pixel)), double(qGreen(pixel)),
                                                                             double(qBlue(pixel))};
        }
    constexpr std::array<double, 5> kKernel{1 / 16.0, 4 / 16.0, 6 / 16.0, 4 / 16.0, 1 / 16.0};
    for (const bool across : {true, false}) {
        std::vector<std::array<double, 3>> out(planes.pixels.size());
        for (int y = 0; y < planes.height; ++y)
            for (int x = 0; x < planes.width; ++x) {
                std::array<double, 3> sum{};
                for (int k = -2; k <= 2; ++k) {
                    const int sx = across ? std::clamp(x + k, 0, planes.width - 1) : x;
                    const int sy = across ? y : std::clamp(y + k, 0, planes.height - 1);
                    const auto& from = planes.pixels[static_cast<std::size_t>(sy) * planes.width + sx];
                    for (int c = 0; c < 3; ++c)
                        sum[c] += kKernel[k + 2] * from[c];
                }
                out[static_cast<std::size_t>(y) * planes.width + x] = sum;
            }
        planes.pixels = std::move(out);
    }
    return planes;
}

// The image at half its size, each pixel the mean of the four it covers.
inline QImage Halved(const QImage& image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    QImage half(rgb.width() / 2, rgb.height() / 2, QImage::Format_RGB32);
    for (int y = 0; y < half.height(); ++y)
        for (int x = 0; x < half.width(); ++x) {
            int r = 0, g = 0, b = 0;
            for (const QRgb pixel : {rgb.pixel(2 * x, 2 * y), rgb.pixel(2 * x + 1, 2 * y), rgb.pixel(2 * x, 2 * y + 1),
                                     rgb.pixel(2 * x + 1, 2 * y + 1)}) {
                r += qRed(pixel);
                g += qGreen(pixel);
                b += qBlue(pixel);
            }
            half.setPixel(x, y, qRgb((r + 2) / 4, (g + 2) / 4, (b + 2) / 4));
        }
    return half;
}

// The peak signal-to-noise ratio in decibels of the blurred images (of one
// size); infinity where they are alike.
inline double BlurredPsnr(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull())
        return 0;
    const Planes pa = Blurred(a), pb = Blurred(b);
    double squares = 0;
    for (std::size_t i = 0; i < pa.pixels.size(); ++i)
        for (int c = 0; c < 3; ++c) {
            const double d = pa.pixels[i][c] - pb.pixels[i][c];
            squares += d * d;
        }
    const double mean = squares / (3.0 * static_cast<double>(pa.pixels.size()));
    return mean == 0 ? std::numeric_limits<double>::infinity() : 10 * std::log10(255.0 * 255.0 / mean);
}

// How alike a screen at twice the size looks to the same screen at its own.
inline double TwiceTheSizePsnr(const QImage& small, const QImage& large)
{
    if (large.size() != small.size() * 2)
        return 0;
    return BlurredPsnr(small, Halved(large));
}

}  // namespace parlex_test
