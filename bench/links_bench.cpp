// Share-link throughput: a 10,000-link subscription body with a realistic mix of
// protocols, extracted, parsed and built into sing-box objects, against a bare split
// of the same bytes into lines. Prints ns per link and the ratio at the end.
#include "links/share_link.h"
#include "links/sing_box_proxy.h"
#include "links/subscription.h"
#include "links/unsupported_by_engine_exception.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kLinks = 10000;

std::string base64(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = (std::uint32_t(std::uint8_t(bytes[i])) << 16) |
                                (std::uint32_t(std::uint8_t(bytes[i + 1])) << 8) | std::uint8_t(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6)
            out.push_back(kAlphabet[(v >> s) & 63]);
    }
    if (const std::size_t rest = bytes.size() - i) {
        std::uint32_t v = std::uint32_t(std::uint8_t(bytes[i])) << 16;
        if (rest == 2) v |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out += rest == 2 ? std::string(1, kAlphabet[(v >> 6) & 63]) + "=" : "==";
    }
    return out;
}

// A subscription body as providers serve it: one link a line, remarks with flags.
std::string makeBody() {
    std::mt19937 random(20240611);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    auto hex = [&](int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s.push_back("0123456789abcdef"[pick(16)]);
        return s;
    };
    auto uuid = [&] { return hex(8) + "-" + hex(4) + "-" + hex(4) + "-" + hex(4) + "-" + hex(12); };
    auto key = [&] {
        std::string bytes;
        for (int i = 0; i < 32; ++i)
            bytes.push_back(static_cast<char>(pick(256)));
        return base64(bytes);
    };
    auto urlKey = [&] {
        std::string k = key();
        for (char& c : k)
            c = c == '+' ? '-' : c == '/' ? '_' : c;
        k.pop_back(); // "="
        return k;
    };
    static const char* const kPlaces[] = {
        "%F0%9F%87%A9%F0%9F%87%AA%20Germany%2C%20Frankfurt",
        "%F0%9F%87%B3%F0%9F%87%B1%20Netherlands%2C%20Amsterdam",
        "%F0%9F%87%BA%F0%9F%87%B8%20United%20States%2C%20New%20York%20(Premium)",
        "%F0%9F%87%AF%F0%9F%87%B5%20Japan%2C%20Tokyo", "%F0%9F%87%AB%F0%9F%87%B7%20France%2C%20Paris"};
    auto place = [&] { return std::string(kPlaces[pick(5)]); };
    auto escaped = [](const std::string& text) { // for Base64 in a user-info
        std::string out;
        for (char c : text)
            out += c == '+' ? "%2B" : c == '/' ? "%2F" : c == '=' ? "%3D" : std::string(1, c);
        return out;
    };
    auto host = [&] { return "node" + std::to_string(pick(900) + 100) + ".example-provider.net"; };
    auto ip = [&] {
        return std::to_string(pick(223) + 1) + "." + std::to_string(pick(256)) + "." +
               std::to_string(pick(256)) + "." + std::to_string(pick(254) + 1);
    };

    std::string body;
    for (int i = 0; i < kLinks; ++i) {
        const int kind = pick(100);
        std::string link;
        if (kind < 30) {
            link = "vless://" + uuid() + "@" + ip() + ":443?type=tcp&security=reality&pbk=" + urlKey() +
                   "&sid=" + hex(16) + "&fp=chrome&sni=www.microsoft.com&flow=xtls-rprx-vision&spx=%2F#" +
                   place();
        } else if (kind < 45) {
            link = "vless://" + uuid() + "@" + host() +
                   ":443?type=ws&security=tls&path=%2Fws%3Fed%3D2048&host=" + host() + "&sni=" + host() +
                   "&alpn=h2%2Chttp%2F1.1&fp=firefox#" + place();
        } else if (kind < 50) {
            link = "vless://" + uuid() + "@" + host() + ":443?type=grpc&security=tls&serviceName=grpc-" +
                   hex(6) + "&sni=" + host() + "&mode=gun#" + place();
        } else if (kind < 65) {
            const std::string json =
                R"({"v":"2","ps":"Germany, Berlin","add":")" + host() + R"(","port":"443","id":")" + uuid() +
                R"(","aid":"0","scy":"auto","net":"ws","type":"none","host":")" + host() +
                R"(","path":"/vmess","tls":"tls","sni":")" + host() + R"(","alpn":"","fp":"chrome"})";
            link = "vmess://" + base64(json);
        } else if (kind < 75) {
            link = "trojan://" + hex(24) + "@" + host() + ":443?security=tls&sni=" + host() +
                   "&type=tcp&headerType=none#" + place();
        } else if (kind < 85) {
            link = "ss://" + escaped(base64("chacha20-ietf-poly1305:" + hex(22))) + "@" + ip() + ":" +
                   std::to_string(pick(20000) + 10000) + "#" + place();
        } else if (kind < 93) {
            link = "hysteria2://" + hex(20) + "@" + host() + ":443?sni=" + host() +
                   "&obfs=salamander&obfs-password=" + hex(16) + "&mport=20000-30000&insecure=0#" + place();
        } else if (kind < 97) {
            link = "tuic://" + uuid() + ":" + hex(12) + "@" + host() +
                   ":443?congestion_control=bbr&udp_relay_mode=native&alpn=h3&sni=" + host() + "#" + place();
        } else if (kind < 99) {
            link = "wireguard://" + escaped(key()) + "@" + ip() + ":51820?publickey=" + urlKey() +
                   "&address=10.8.0." + std::to_string(pick(250) + 2) + "%2Cfd00%3A%3A" +
                   std::to_string(pick(250) + 2) + "&reserved=1%2C2%2C3&mtu=1280#" + place();
        } else {
            link = "socks5://" + escaped(base64("user" + std::to_string(i) + ":" + hex(10))) + "@" + ip() +
                   ":1080#" + place();
        }
        body += link;
        body += '\n';
    }
    return body;
}

const std::string& body() {
    static const std::string kBody = makeBody(); // built once for the whole benchmark run
    return kBody;
}

void setCounters(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * kLinks);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body().size()));
    // Shown as time per link (CPU time, so other load on the machine counts less).
    state.counters["per_link"] =
        benchmark::Counter(static_cast<double>(kLinks),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The baseline: the same bytes split into one std::string per line.
void BM_BareSplit(benchmark::State& state) {
    const std::string& text = body();
    for (auto _ : state) {
        std::vector<std::string> lines;
        const char* p = text.data();
        const char* const end = p + text.size();
        while (p < end) {
            const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
            const char* q = nl ? static_cast<const char*>(nl) : end;
            if (q > p) lines.emplace_back(p, q);
            p = q + 1;
        }
        benchmark::DoNotOptimize(lines.data());
        benchmark::ClobberMemory();
    }
    setCounters(state);
}

void BM_Extract(benchmark::State& state) {
    for (auto _ : state) {
        auto links = links::extractShareLinks(body());
        benchmark::DoNotOptimize(links.data());
    }
    setCounters(state);
}

void BM_ExtractAndParse(benchmark::State& state) {
    for (auto _ : state) {
        for (const std::string& text : links::extractShareLinks(body())) {
            auto link = links::ShareLink::tryParse(text);
            benchmark::DoNotOptimize(link);
        }
    }
    setCounters(state);
}

// The parts on their own, for finding where the time goes.
void BM_ParseOnly(benchmark::State& state) {
    const std::vector<std::string> texts = links::extractShareLinks(body());
    for (auto _ : state) {
        for (const std::string& text : texts) {
            auto link = links::ShareLink::tryParse(text);
            benchmark::DoNotOptimize(link);
        }
    }
    setCounters(state);
}

void BM_BuildOnly(benchmark::State& state) {
    std::vector<links::ShareLink> parsed;
    for (const std::string& text : links::extractShareLinks(body()))
        if (auto link = links::ShareLink::tryParse(text);
            link && link->supportedBy(links::TunnelEngine::singBox))
            parsed.push_back(std::move(*link));
    for (auto _ : state) {
        for (const links::ShareLink& link : parsed) {
            const auto proxy = links::SingBoxProxy::fromLink(link);
            benchmark::DoNotOptimize(proxy.outbound());
        }
    }
    setCounters(state);
}

// The whole path a subscription takes before a connect: extract, parse, build.
void BM_ExtractParseBuild(benchmark::State& state) {
    std::int64_t built = 0;
    for (auto _ : state) {
        for (const std::string& text : links::extractShareLinks(body())) {
            const auto link = links::ShareLink::tryParse(text);
            if (!link || !link->supportedBy(links::TunnelEngine::singBox)) continue;
            const auto proxy = links::SingBoxProxy::fromLink(*link);
            benchmark::DoNotOptimize(proxy.outbound());
            ++built;
        }
    }
    setCounters(state);
    state.counters["built_per_body"] = static_cast<double>(built) / static_cast<double>(state.iterations());
}

BENCHMARK(BM_BareSplit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Extract)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExtractAndParse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExtractParseBuild)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildOnly)->Unit(benchmark::kMicrosecond);

// Keeps the time of each run so that main can print the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                times[run.benchmark_name()] = run.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times; // CPU microseconds per body
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    body(); // built before any timing starts
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto split = reporter.times.find("BM_BareSplit");
    if (split == reporter.times.end()) return 0;
    std::printf("\nbody: %d links, %zu bytes\n", kLinks, body().size());
    for (const auto& [name, micros] : reporter.times)
        std::printf("%-22s %8.1f ns/link (CPU)  %6.2fx bare split\n", name.c_str(), micros * 1000.0 / kLinks,
                    micros / split->second);
    return 0;
}
