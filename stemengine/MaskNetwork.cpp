#include "MaskNetwork.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace brimza::stems
{
namespace
{
constexpr juce::int64 largestModelFile = 256 * 1024 * 1024;
constexpr juce::uint64 largestHeader = 1024 * 1024;

struct Tensor
{
    std::vector<int> shape;
    const float* data = nullptr;
    size_t count = 0;
};

class SafeTensors
{
public:
    bool read (const juce::File& file, juce::String& error)
    {
        if (! file.existsAsFile())
            return fail ("the file is missing", error);
        if (file.getSize() > largestModelFile)
            return fail ("the file is larger than any model of this engine", error);
        if (! file.loadFileAsData (bytes) || bytes.getSize() < 8)
            return fail ("the file is too short", error);

        juce::uint64 headerSize = 0;
        std::memcpy (&headerSize, bytes.getData(), 8);
        headerSize = juce::ByteOrder::swapIfBigEndian (headerSize);
        if (headerSize > largestHeader || headerSize > bytes.getSize() - 8)
            return fail ("its header does not fit in the file", error);

        const auto text = juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()) + 8, (int) headerSize);
        const auto parsed = juce::JSON::parse (text, header);
        if (parsed.failed() || ! header.isObject())
            return fail ("its header is not a JSON object", error);
        dataStart = 8 + (size_t) headerSize;
        return true;
    }

    juce::String metadata (const char* key) const { return header["__metadata__"][key].toString(); }

    bool tensor (const char* name, std::initializer_list<int> expectedShape, Tensor& out, juce::String& error) const
    {
        const auto entry = header[name];
        if (! entry.isObject())
            return fail (juce::String ("the tensor \"") + name + "\" is missing", error);
        if (entry["dtype"].toString() != "F32")
            return fail (juce::String ("the tensor \"") + name + "\" is not 32-bit float", error);
        const auto* shape = entry["shape"].getArray();
        const auto* offsets = entry["data_offsets"].getArray();
        if (shape == nullptr || offsets == nullptr || offsets->size() != 2 || shape->size() != (int) expectedShape.size())
            return fail (juce::String ("the tensor \"") + name + "\" has the wrong shape", error);
        out.shape.clear();
        size_t count = 1;
        auto expected = expectedShape.begin();
        for (const auto& v : *shape)
        {
            const auto n = (juce::int64) v;
            if (n <= 0 || n > (1 << 24) || (*expected >= 0 && n != *expected))
                return fail (juce::String ("the tensor \"") + name + "\" has the wrong shape", error);
            out.shape.push_back ((int) n);
            count *= (size_t) n;
            ++expected;
        }
        const auto begin = (juce::int64) (*offsets)[0], end = (juce::int64) (*offsets)[1];
        const auto available = (juce::int64) (bytes.getSize() - dataStart);
        if (begin < 0 || end > available || end - begin != (juce::int64) (count * sizeof (float)) || begin % 4 != 0)
            return fail (juce::String ("the tensor \"") + name + "\" lies outside the file", error);
        out.data = reinterpret_cast<const float*> (static_cast<const char*> (bytes.getData()) + dataStart + (size_t) begin);
        out.count = count;
        return true;
    }

private:
    static bool fail (const juce::String& why, juce::String& error)
    {
        error = why;
        return false;
    }

    juce::MemoryBlock bytes;
    juce::var header;
    size_t dataStart = 0;
};

std::vector<float> copyOf (const Tensor& t) { return std::vector<float> (t.data, t.data + t.count); }

// [rows][cols] to [cols][rows].
std::vector<float> transposed (const Tensor& t, int rows, int cols)
{
    std::vector<float> out ((size_t) rows * (size_t) cols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            out[(size_t) c * (size_t) rows + (size_t) r] = t.data[(size_t) r * (size_t) cols + (size_t) c];
    return out;
}

bool allFinite (const Tensor& t)
{
    return std::all_of (t.data, t.data + t.count, [] (float v) { return std::isfinite (v); });
}

// y = b + sum over i of x[i] * rows[i]; rows input-major, `n` outputs each.
void affine (const float* x, int inputs, const float* rows, const float* bias, int n, float* y, bool accumulate)
{
    if (! accumulate)
        std::copy_n (bias, n, y);
    for (int i = 0; i < inputs; ++i)
    {
        const float v = x[i];
        if (v == 0.0f) // most inputs after a rectifier are zero
            continue;
        const float* row = rows + (size_t) i * (size_t) n;
        for (int o = 0; o < n; ++o)
            y[o] += v * row[o];
    }
}

void relu (float* x, int n)
{
    for (int i = 0; i < n; ++i)
        x[i] = std::max (0.0f, x[i]);
}
} // namespace

bool MaskNetwork::load (const juce::File& file, juce::String& error)
{
    SafeTensors st;
    if (! st.read (file, error))
        return false;
    if (st.metadata ("format") != "brimza-stem-masks-1")
    {
        error = "it is not a mask network of this engine";
        return false;
    }
    modelRate = st.metadata ("sample_rate").getDoubleValue();
    fftSize = st.metadata ("fft_size").getIntValue();
    context = st.metadata ("context").getIntValue();
    if (! (modelRate >= 8000.0 && modelRate <= 192000.0) || fftSize < 64 || fftSize > 65536 || context < 0 || context > 16)
    {
        error = "its settings are out of range";
        return false;
    }

    Tensor edges, m, s, fw, fb, cw, cb, iw, ib, ow, ob;
    if (! st.tensor ("band_edges_hz", { -1 }, edges, error))
        return false;
    bands = edges.shape[0] - 1;
    const int features = 2 * bands;
    if (bands < 1 || ! st.tensor ("feature_mean", { features }, m, error) || ! st.tensor ("feature_std", { features }, s, error)
        || ! st.tensor ("frame.weight", { -1, features }, fw, error))
        return false;
    frameOut = fw.shape[0];
    if (! st.tensor ("frame.bias", { frameOut }, fb, error)
        || ! st.tensor ("context.weight", { -1, frameOut, 2 * context + 1 }, cw, error))
        return false;
    hidden = cw.shape[0];
    if (! st.tensor ("context.bias", { hidden }, cb, error) || ! st.tensor ("inner.weight", { hidden, hidden }, iw, error)
        || ! st.tensor ("inner.bias", { hidden }, ib, error) || ! st.tensor ("out.weight", { 4 * bands, hidden }, ow, error)
        || ! st.tensor ("out.bias", { 4 * bands }, ob, error))
        return false;
    for (const auto* t : { &edges, &m, &s, &fw, &fb, &cw, &cb, &iw, &ib, &ow, &ob })
        if (! allFinite (*t))
        {
            error = "it holds values that are not numbers";
            return false;
        }

    bandEdgesHz = copyOf (edges);
    mean = copyOf (m);
    inverseStd.resize ((size_t) features);
    for (int i = 0; i < features; ++i)
        inverseStd[(size_t) i] = s.data[i] > 0.0f ? 1.0f / s.data[i] : 0.0f;
    frameW = transposed (fw, frameOut, features);
    frameB = copyOf (fb);
    // Context weights [hidden][frameOut][taps] to [taps][frameOut][hidden].
    const int taps = 2 * context + 1;
    contextW.assign ((size_t) taps * (size_t) frameOut * (size_t) hidden, 0.0f);
    for (int o = 0; o < hidden; ++o)
        for (int i = 0; i < frameOut; ++i)
            for (int k = 0; k < taps; ++k)
                contextW[((size_t) k * (size_t) frameOut + (size_t) i) * (size_t) hidden + (size_t) o] =
                    cw.data[((size_t) o * (size_t) frameOut + (size_t) i) * (size_t) taps + (size_t) k];
    contextB = copyOf (cb);
    innerW = transposed (iw, hidden, hidden);
    innerB = copyOf (ib);
    outW = transposed (ow, 4 * bands, hidden);
    outB = copyOf (ob);
    return true;
}

void MaskNetwork::encodeFrame (const float* features, float* out) const
{
    const int n = featureSize();
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = (features[i] - mean[(size_t) i]) * inverseStd[(size_t) i];
    affine (x.data(), n, frameW.data(), frameB.data(), frameOut, out, false);
    relu (out, frameOut);
}

void MaskNetwork::masks (const float* const* hiddenAround, float* out) const
{
    std::vector<float> g ((size_t) hidden), g2 ((size_t) hidden);
    std::copy (contextB.begin(), contextB.end(), g.begin());
    for (int k = 0; k < 2 * context + 1; ++k)
        if (hiddenAround[k] != nullptr)
            affine (hiddenAround[k], frameOut, contextW.data() + (size_t) k * (size_t) frameOut * (size_t) hidden,
                    nullptr, hidden, g.data(), true);
    relu (g.data(), hidden);
    affine (g.data(), hidden, innerW.data(), innerB.data(), hidden, g2.data(), false);
    relu (g2.data(), hidden);
    for (int i = 0; i < hidden; ++i)
        g2[(size_t) i] += g[(size_t) i];
    affine (g2.data(), hidden, outW.data(), outB.data(), 4 * bands, out, false);

    // Softmax over the four stems of each band.
    for (int b = 0; b < bands; ++b)
    {
        float v[4], top = -1.0e30f;
        for (int s = 0; s < 4; ++s)
            top = std::max (top, v[s] = out[s * bands + b]);
        float sum = 0.0f;
        for (auto& x : v)
            sum += (x = std::exp (x - top));
        for (int s = 0; s < 4; ++s)
            out[s * bands + b] = v[s] / sum;
    }
}
} // namespace brimza::stems
