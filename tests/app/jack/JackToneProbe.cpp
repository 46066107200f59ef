// A JACK client for the end-to-end audio test: plays a sine tone into a
// client's inputs, records that client's outputs, and tells whether the tone
// came back.
//
//   brimza_jack_probe CLIENT [seconds] [frequency] [amplitude]
//
// Waits up to 30 s for CLIENT:in_1/in_2 and CLIENT:out_1/out_2 to appear,
// connects tone -> CLIENT:in_1, CLIENT:in_2 and CLIENT:out_1/out_2 -> its
// own capture ports, records `seconds` (4 by default) and analyses the last
// second of each channel. The server is the default one, or the one named by
// JACK_DEFAULT_SERVER. Prints what it measured; exit status 0 when the tone
// is present and dominates both channels, 1 when it does not, 2 on errors.
#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr double twoPi = 6.283185307179586;

struct Probe
{
    jack_port_t* tone = nullptr;
    jack_port_t* capture[2] {};
    double phase = 0.0, phaseStep = 0.0;
    float amplitude = 0.25f;

    // Filled by the process callback only; read after recording stops.
    std::vector<float> recorded[2];
    std::atomic<size_t> written { 0 };
    std::atomic<bool> recording { false };
};

int process (jack_nframes_t frames, void* arg)
{
    auto& p = *static_cast<Probe*> (arg);
    auto* out = static_cast<float*> (jack_port_get_buffer (p.tone, frames));
    for (jack_nframes_t i = 0; i < frames; ++i)
    {
        out[i] = p.amplitude * (float) std::sin (p.phase);
        p.phase = std::fmod (p.phase + p.phaseStep, twoPi);
    }

    if (p.recording.load())
    {
        const size_t at = p.written.load();
        const size_t room = p.recorded[0].size() - at;
        const size_t n = std::min<size_t> (room, frames);
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto* in = static_cast<const float*> (jack_port_get_buffer (p.capture[ch], frames));
            std::copy (in, in + n, p.recorded[ch].begin() + (std::ptrdiff_t) at);
        }
        p.written.store (at + n);
    }
    return 0;
}

bool waitForPorts (jack_client_t* client, const std::string& name)
{
    const char* ports[] = { "in_1", "in_2", "out_1", "out_2" };
    for (int attempt = 0; attempt < 300; ++attempt)
    {
        bool all = true;
        for (auto* port : ports)
            all = all && jack_port_by_name (client, (name + ":" + port).c_str()) != nullptr;
        if (all)
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }
    return false;
}

// Amplitude of the component at `hz` (a single-bin DFT over the whole span).
double toneAmplitude (const float* x, size_t n, double hz, double rate)
{
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        re += x[i] * std::cos (twoPi * hz * (double) i / rate);
        im -= x[i] * std::sin (twoPi * hz * (double) i / rate);
    }
    return 2.0 * std::sqrt (re * re + im * im) / (double) n;
}

double rms (const float* x, size_t n)
{
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) std::max<size_t> (n, 1));
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s CLIENT [seconds] [frequency] [amplitude]\n", argv[0]);
        return 2;
    }
    const std::string target = argv[1];
    const double seconds = argc > 2 ? std::atof (argv[2]) : 4.0;
    const double frequency = argc > 3 ? std::atof (argv[3]) : 440.0;

    Probe probe;
    probe.amplitude = argc > 4 ? (float) std::atof (argv[4]) : 0.25f;

    jack_status_t status {};
    auto* client = jack_client_open ("brimza_probe", JackNoStartServer, &status);
    if (client == nullptr)
    {
        std::fprintf (stderr, "cannot connect to the JACK server (status 0x%x)\n", (unsigned) status);
        return 2;
    }

    const double rate = jack_get_sample_rate (client);
    probe.phaseStep = twoPi * frequency / rate;
    const auto total = (size_t) (seconds * rate);
    for (auto& channel : probe.recorded)
        channel.assign (total, 0.0f);

    probe.tone = jack_port_register (client, "tone", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    probe.capture[0] = jack_port_register (client, "capture_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    probe.capture[1] = jack_port_register (client, "capture_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback (client, process, &probe);
    if (probe.tone == nullptr || probe.capture[0] == nullptr || probe.capture[1] == nullptr || jack_activate (client) != 0)
    {
        std::fprintf (stderr, "cannot register or activate the probe\n");
        jack_client_close (client);
        return 2;
    }

    int result = 2;
    if (! waitForPorts (client, target))
    {
        std::fprintf (stderr, "the ports of %s did not appear\n", target.c_str());
    }
    else
    {
        const std::string self = jack_get_client_name (client);
        bool connected = true;
        for (int ch = 1; ch <= 2; ++ch)
        {
            const auto n = std::to_string (ch);
            connected = connected && jack_connect (client, (self + ":tone").c_str(), (target + ":in_" + n).c_str()) == 0;
            connected = connected && jack_connect (client, (target + ":out_" + n).c_str(), (self + ":capture_" + n).c_str()) == 0;
        }

        if (! connected)
        {
            std::fprintf (stderr, "cannot connect the probe to %s\n", target.c_str());
        }
        else
        {
            probe.recording.store (true);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds * 3.0 + 5.0);
            while (probe.written.load() < total && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for (std::chrono::milliseconds (20));
            probe.recording.store (false);
            std::this_thread::sleep_for (std::chrono::milliseconds (50));

            const size_t got = probe.written.load();
            const auto window = std::min<size_t> (got, (size_t) rate);
            result = got < total ? 2 : 0;
            if (got < total)
                std::fprintf (stderr, "recorded only %zu of %zu samples\n", got, total);

            for (int ch = 0; ch < 2 && got >= total; ++ch)
            {
                const float* last = probe.recorded[ch].data() + (got - window);
                const double amp = toneAmplitude (last, window, frequency, rate);
                const double level = rms (last, window);
                // A pure sine of amplitude a has an RMS of a / sqrt 2.
                const double toneShare = level > 0.0 ? (amp * amp / 2.0) / (level * level) : 0.0;
                std::printf ("channel %d: tone amplitude %.4f, rms %.4f, tone share of the power %.3f\n", ch + 1, amp, level, toneShare);
                if (! (amp > 0.02 && toneShare > 0.8))
                    result = 1;
            }
        }
    }

    jack_deactivate (client);
    jack_client_close (client);
    return result;
}
