// The service's page rewriting on a 100 KB page: tokenizing alone, marking
// every text node, and adding the base element, against a plain copy of the
// page as yardstick.

#include <benchmark/benchmark.h>

#include <string>

#include "service/engine.h"
#include "service/html.h"
#include "service/pagebase.h"

namespace {

using namespace lexaro::service;

// Repeats a block between a fixed head and tail. The loop stops while the page is still shorter
// than size and the 15-byte tail comes after it, so the result may end a little under size or up
// to 14 bytes over it. For a small size the head and tail are still written.
std::string samplePage(std::size_t size) {
    std::string page =
        "<!DOCTYPE html>\n<html><head><title>Sample page</title>\n"
        "<style>p > a { color: #123 } .x { margin: 0 }</style>\n"
        "<script>var items = ['<p>', 1 < 2, \"</div>\"];</script></head>\n<body>\n";
    const std::string block =
        "<div class=\"entry\" data-id='42'>\n"
        "  <h2>Heading of an entry</h2>\n"
        "  <p>Some running text with <b>bold</b> words, an &amp; entity and "
        "<a href=\"/path/to/page.html?a=1&amp;b=2\" title=\"A &quot;link&quot;\">a link</a>.</p>\n"
        "  <!-- a comment with <tags> inside -->\n"
        "  <ul><li>first</li><li>second</li><li>third</li></ul>\n"
        "  <img src=\"pic.png\" alt=\"picture\"><br>\n"
        "</div>\n";
    while (page.size() + block.size() < size) page += block;
    page += "</body></html>\n";
    return page;
}

const std::string& page100k() {
    // Built on the first call and then shared, so the cases all work on the same bytes. They fetch
    // it before their timing loop, which keeps the building out of the figures.
    static const std::string page = samplePage(100 * 1024);
    return page;
}

void BM_CopyPage(benchmark::State& state) {
    const std::string& page = page100k();
    for (auto _ : state) {
        std::string copy(page);
        benchmark::DoNotOptimize(copy.data());
    }
    // After the loop iterations() is the number of passes run, so this gives bytes per second,
    // directly comparable with the plain copy.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_CopyPage);

void BM_Tokenize(benchmark::State& state) {
    const std::string& page = page100k();
    for (auto _ : state) {
        std::size_t tokens = 0;
        // A tokenizer is used up by one walk over the page, so each pass needs a new one.
        HtmlTokenizer t(page);
        while (t.next()) ++tokens;
        benchmark::DoNotOptimize(tokens);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_Tokenize);

void BM_MarkPage(benchmark::State& state) {
    const std::string& page = page100k();
    // Made outside the loop, so only the rewriting is timed and not the making of the engine.
    const MarkingEngine engine;
    for (auto _ : state) {
        std::string out = TranslateHtml(page, engine, "en_fr");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_MarkPage);

void BM_InsertBase(benchmark::State& state) {
    const std::string& page = page100k();
    const std::string url = "http://127.0.0.1:8470/translate_0A1B2C3D.html";
    for (auto _ : state) {
        std::string out = InsertBase(page, url);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_InsertBase);

}  // namespace

BENCHMARK_MAIN();
