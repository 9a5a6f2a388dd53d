/*
 * Transforms complex sequences to spectra and back, and filters long signals quickly on top of
 * that. The convolution takes its block length from the size helper, which yields the powers of
 * two that the transform needs.
 */
#pragma once

#include <complex>
#include <cstddef>
#include <numbers>
#include <utility>
#include <vector>

// An in-place radix-2 FFT for the measurement code (sizes are powers of two).
namespace Fft {

// The inverse divides by n, so a forward and an inverse pass give the data back unscaled.
inline void transform(std::vector<std::complex<double>> &data, bool inverse = false)
{
    const std::size_t n = data.size();
    // Puts the data in bit-reversed order, j being i with its bits mirrored: for n = 8, 1 swaps
    // with 4 and 3 with 6. Testing i < j keeps a pair from being swapped back.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(data[i], data[j]);
    }
    for (std::size_t length = 2; length <= n; length <<= 1) {
        const double angle = 2 * std::numbers::pi / double(length) * (inverse ? 1 : -1);
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        for (std::size_t start = 0; start < n; start += length) {
            std::complex<double> w(1);
            for (std::size_t k = 0; k < length / 2; ++k) {
                const std::complex<double> even = data[start + k];
                const std::complex<double> odd = data[start + k + length / 2] * w;
                data[start + k] = even + odd;
                data[start + k + length / 2] = even - odd;
                w *= step;
            }
        }
    }
    if (inverse)
        for (auto &value : data)
            value /= double(n);
}

inline std::size_t sizeFor(std::size_t samples)
{
    std::size_t n = 1;
    while (n < samples)
        n <<= 1;
    return n;
}

// signal filtered by response (overlap-add), as long as signal.
inline std::vector<double> convolve(const std::vector<double> &signal, const std::vector<double> &response)
{
    // A block of n - R samples filtered by R taps gives n - 1 samples, so nothing wraps: 2048 taps
    // give n = 4096 and blocks of 2048.
    const std::size_t n = sizeFor(2 * response.size());
    const std::size_t block = n - response.size();
    std::vector<std::complex<double>> filter(n);
    for (std::size_t i = 0; i < response.size(); ++i)
        filter[i] = response[i];
    transform(filter);
    std::vector<double> out(signal.size(), 0.0);
    std::vector<std::complex<double>> piece(n);
    for (std::size_t start = 0; start < signal.size(); start += block) {
        std::fill(piece.begin(), piece.end(), std::complex<double>());
        for (std::size_t i = 0; i < block && start + i < signal.size(); ++i)
            piece[i] = signal[start + i];
        transform(piece);
        for (std::size_t k = 0; k < n; ++k)
            piece[k] *= filter[k];
        transform(piece, true);
        // The tail past the block adds to the next block's output; beyond the signal's end it is
        // dropped.
        for (std::size_t i = 0; i < n && start + i < out.size(); ++i)
            out[start + i] += piece[i].real();
    }
    return out;
}

} // namespace Fft
