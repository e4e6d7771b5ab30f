// The main of a fuzz target built without libFuzzer: every file of the seed
// corpus, then seeded mutations of them, each given to the target once. The
// run is repeatable (the seed fixes every mutation) and bounded in count and
// time. A broken property or a sanitizer report ends the process, which
// fails the test; the input is kept in the scratch file the target wrote.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

std::vector<Bytes> LoadCorpus(std::string const& folder)
{
    std::vector<std::filesystem::path> paths;
    for (auto const& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file())
            paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    std::vector<Bytes> corpus;
    for (auto const& path : paths) {
        std::ifstream in(path, std::ios::binary);
        corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return corpus;
}

// Values that often sit at the edges of what a reader checks.
const uint32_t kInteresting[] = {0,          1,          0x7F,       0x80,       0xFF,       0x100,
                                 0x7FFF,     0x8000,     0xFFFF,     0x10000,    0x7FFFFFFF, 0x80000000,
                                 0xFFFFFFFF, 0xFFFFFFFE, 26000,      65500,      65535,      1000000};
// Pieces of text for the text formats.
char const* const kTokens[] = {" ",     "-",   "1e30", "-1e30", "nan", "inf",  "0",     "1",   "3",
                               "4",     "\xed\xa0\x80", "<lang locale=\"x\" name=\"y\"/>", "&#xD800;", "]]>",
                               "<param keyid=\"1447849314\">", "mvxml_version=\"1\"", "\xff\xfe", "\x00"};

void Mutate(Bytes& b, std::mt19937_64& random, std::vector<Bytes> const& corpus)
{
    auto pick = [&](size_t n) { return n == 0 ? size_t(0) : size_t(random() % n); };
    const int steps = 1 + int(random() % 4);
    for (int step = 0; step < steps; ++step) {
        switch (random() % 9) {
        case 0: // flip a bit
            if (!b.empty())
                b[pick(b.size())] ^= uint8_t(1u << (random() % 8));
            break;
        case 1: // a random byte
            if (!b.empty())
                b[pick(b.size())] = uint8_t(random());
            break;
        case 2: { // an interesting value, 1, 2 or 4 bytes, either byte order
            if (b.size() < 4)
                break;
            const uint32_t v = kInteresting[pick(std::size(kInteresting))];
            const size_t width = size_t(1) << (random() % 3);
            const size_t at = pick(b.size() - width + 1);
            const bool big = random() % 2;
            for (size_t i = 0; i < width; ++i)
                b[at + i] = uint8_t(v >> (8 * (big ? width - 1 - i : i)));
            break;
        }
        case 3: // cut the end
            if (!b.empty())
                b.resize(pick(b.size()));
            break;
        case 4: { // remove a stretch
            if (b.size() < 2)
                break;
            const size_t at = pick(b.size()), n = 1 + pick(std::min<size_t>(64, b.size() - at));
            b.erase(b.begin() + long(at), b.begin() + long(std::min(b.size(), at + n)));
            break;
        }
        case 5: { // repeat a stretch
            if (b.empty() || b.size() > (1u << 20))
                break;
            const size_t at = pick(b.size()), n = 1 + pick(std::min<size_t>(256, b.size() - at));
            const Bytes piece(b.begin() + long(at), b.begin() + long(std::min(b.size(), at + n)));
            b.insert(b.begin() + long(pick(b.size() + 1)), piece.begin(), piece.end());
            break;
        }
        case 6: { // random bytes inserted
            const size_t n = 1 + pick(16);
            Bytes piece(n);
            for (auto& c : piece)
                c = uint8_t(random());
            b.insert(b.begin() + long(pick(b.size() + 1)), piece.begin(), piece.end());
            break;
        }
        case 7: { // a token inserted
            char const* token = kTokens[pick(std::size(kTokens))];
            const size_t n = std::max<size_t>(1, std::strlen(token));
            b.insert(b.begin() + long(pick(b.size() + 1)), token, token + n);
            break;
        }
        case 8: { // the tail of another entry spliced in
            Bytes const& other = corpus[pick(corpus.size())];
            if (other.empty())
                break;
            const size_t cut = pick(b.size() + 1), from = pick(other.size());
            b.resize(cut);
            b.insert(b.end(), other.begin() + long(from), other.end());
            break;
        }
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CORPUS_FOLDER [MUTATIONS [SEED [SECONDS]]]\n", argv[0]);
        return 2;
    }
    const long mutations = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 3000;
    const unsigned long long seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;
    const double seconds = argc > 4 ? std::strtod(argv[4], nullptr) : 15.0;

    const std::vector<Bytes> corpus = LoadCorpus(argv[1]);
    if (corpus.empty()) {
        std::fprintf(stderr, "empty corpus: %s\n", argv[1]);
        return 2;
    }
    for (Bytes const& entry : corpus)
        LLVMFuzzerTestOneInput(entry.data(), entry.size());

    const auto start = std::chrono::steady_clock::now();
    std::mt19937_64 random(seed);
    long done = 0;
    for (; done < mutations; ++done) {
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > seconds)
            break;
        Bytes input = corpus[size_t(random() % corpus.size())];
        Mutate(input, random, corpus);
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("%zu corpus entries and %ld mutations run\n", corpus.size(), done);
    return 0;
}
