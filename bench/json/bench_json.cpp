// Decoding a 10,000-listing array into records, against a plain generic
// parse of the same bytes by nlohmann::json. Prints both times and the ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/server_listing.hpp"
#include "platform/json/json.hpp"

namespace {

// Builds the listings as records and encodes them with the app's own writer. Descriptions are left
// unset at every third index and banners at even ones, so the decoder meets both forms.
std::string make_document(int count) {
  std::vector<tarnavel::app::ServerListing> listings;
  listings.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    tarnavel::app::ServerListing l;
    l.id = "server-" + std::to_string(i);
    // The two bytes are the UTF-8 degree sign, and the inner quotes must be escaped in JSON, so
    // decoding each name involves more than a plain copy.
    l.name = "Server n\xC2\xB0" + std::to_string(i) + " \"quoted\"";
    if (i % 3) l.description = "A friendly survival server with custom plugins and weekly events";
    if (i % 2) l.banner_url = "https://cdn.example.test/banners/" + std::to_string(i) + ".png";
    l.tags = {"survival", "pvp", "economy"};
    l.minecraft_version = "1.20.1";
    l.loader = i % 2 ? "fabric" : "forge";
    l.manifest_url = "https://example.test/servers/" + std::to_string(i) + "/manifest.json";
    l.visibility = "public";
    l.is_owner = i % 7 == 0;
    l.source_directory = "https://directory.example.test";
    listings.push_back(std::move(l));
  }
  return tarnavel::app::server_listings_json(listings);
}

// Keeps the fastest round rather than the mean, which limits the effect of scheduling noise and of
// a slow first round. The huge start value is replaced by the first measurement, so `rounds` must
// be at least 1.
template <class F>
double best_ms(int rounds, F&& f) {
  double best = 1e300;
  for (int r = 0; r < rounds; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  return best;
}

}  // namespace

int main() {
  const std::string doc = make_document(10000);
  // Sums the element counts from all three decoders so their results are used. With 10000 from
  // each of 15 rounds, three times over, it reaches 450000.
  std::size_t sink = 0;
  double ours = best_ms(15, [&] {
    auto r = tarnavel::app::parse_server_listings(doc);
    if (!r) {
      std::fprintf(stderr, "decode failed: %s\n", r.error().message().c_str());
      std::exit(1);
    }
    sink += r->size();
  });
  double generic = best_ms(15, [&] {
    auto v = platform::json::parse(doc);
    // A failed parse adds 0 and the run goes on, so it would show only as a lower checksum.
    sink += v ? v->if_array()->size() : 0;
  });
  double reference = best_ms(15, [&] {
    auto j = nlohmann::json::parse(doc);
    sink += j.size();
  });
  std::printf("document: %zu bytes, 10000 listings (checksum %zu)\n", doc.size(), sink);
  std::printf("ours, records:        %8.2f ms\n", ours);
  std::printf("ours, generic Value:  %8.2f ms\n", generic);
  std::printf("nlohmann::json parse: %8.2f ms\n", reference);
  std::printf("ratio records/nlohmann: %.2f\n", ours / reference);
  std::printf("ratio Value/nlohmann:   %.2f\n", generic / reference);
  return 0;
}
