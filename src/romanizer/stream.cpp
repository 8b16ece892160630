// Streaming conversion of UTF-8 or Windows-1251 bytes to UTF-8: the public
// class, and the feeding of its input to the two paths.
//
// Two paths share one state (stream_state.h). The fast path
// (stream_fast.cpp) handles the common case directly: ASCII, and two- or
// three-byte characters that are NFC starters standing on their own, with
// blocks of 64 bytes through the kernel for this processor (kernels/).
// Everything else (combining marks, characters outside the BMP, invalid bytes,
// characters that the report counts) goes through the general path
// (stream_general.cpp), which decodes one character at a time, holds text in
// a Composer until NFC has settled it, and trims one unit at a time.
//
// The input is handed to the fast path in slices of at most a third of the
// output buffer, so that what it writes always fits.
#include "stream_state.h"

namespace kirlat {

detail::StreamState::StreamState(StreamOptions o, StreamConverter::Sink s)
    : options(o), sink(std::move(s)), piece8(detail::low_tables().piece8),
      fast_tables(detail::fast_tables(o.encoding, o.spaces)), kernel(detail::stream_kernel()),
      block_args(detail::block_args(fast_tables, o)),
      capacity(std::clamp<std::size_t>(o.buffer_size, 64,
                                       std::size_t{1} << 30)),  // room for kSlack and a few slices
      buffer(new char[capacity + 8]),                           // not zeroed: written before read
      started(!o.skip_bom) {}

void detail::StreamState::feed(const char* p, const char* end) {
  if (options.encoding == Encoding::utf8)
    feed_utf8(p, end);
  else
    feed_cp1251(p, end);
  flush_output();
}

void detail::StreamState::feed_utf8(const char* p, const char* end) {
  if (!started || !partial.empty())
    p = finish_partial(p, end);
  const std::size_t slice = (capacity - kSlack) / 3;
  while (p < end) {
    if (composer.empty()) {
      const char* limit = end - p > static_cast<std::ptrdiff_t>(slice) ? p + slice : end;
      p = fast<false>(p, limit);
      if (p == end)
        break;
    }
    p = general_utf8(p, end);
  }
}

// Completes what the previous feed left unfinished: a byte-order mark, or a
// UTF-8 sequence cut at the end. `partial` holds bytes already counted in
// `offset` but not yet converted.
const char* detail::StreamState::finish_partial(const char* p, const char* end) {
  if (!started) {
    static constexpr std::string_view kBom = "\xEF\xBB\xBF";
    while (p < end && partial.size() < 3 && *p == kBom[partial.size()]) {
      partial.push_back(*p++);
      ++offset;
    }
    if (partial.size() < 3 && p == end)
      return p;  // may still become a byte-order mark
    started = true;
    if (partial == kBom)
      partial.clear();
  }
  while (!partial.empty()) {
    std::size_t had = partial.size();
    std::size_t take = std::min<std::size_t>(4, static_cast<std::size_t>(end - p));
    std::string joined = partial + std::string(p, take);
    char32_t c;
    int n = detail::decode_utf8(joined.data(), joined.data() + joined.size(), c);
    if (n == 0) {  // still unfinished: the input ran out
      partial = joined;
      offset += take;
      return end;
    }
    std::size_t length = static_cast<std::size_t>(n < 0 ? -n : n);
    put_code_point(n, c, offset - had);
    if (length < had) {
      partial.erase(0, length);
      continue;
    }
    partial.clear();
    p += length - had;
    offset += length - had;
  }
  return p;
}

void detail::StreamState::feed_cp1251(const char* p, const char* end) {
  started = true;
  const std::size_t slice = (capacity - kSlack) / 3;
  while (p < end) {
    const char* limit = end - p > static_cast<std::ptrdiff_t>(slice) ? p + slice : end;
    p = fast<true>(p, limit);
    if (p == end)
      break;
    if (p == limit)
      continue;
    unsigned b = static_cast<unsigned char>(*p);
    if (b == 0x98) {
      put_invalid();
      note_invalid(offset);
    } else {
      put_unit(b < 0x80 ? static_cast<char16_t>(b) : detail::kCp1251High[b - 128]);
    }
    ++p;
    ++offset;
  }
}

void detail::StreamState::finish() {
  if (!partial.empty()) {
    // A byte-order mark's beginning, or an unfinished sequence, at the end.
    started = true;
    std::string rest;
    rest.swap(partial);
    const char* p = rest.data();
    const char* end = p + rest.size();
    while (p < end) {
      char32_t c;
      int n = detail::decode_utf8(p, end, c);
      if (n == 0)
        n = -static_cast<int>(end - p);  // unfinished: one invalid sequence
      put_code_point(n, c, offset - static_cast<std::uint64_t>(end - p));
      p += n < 0 ? -n : n;
    }
  }
  composer.flush(emitter());
  end_text();
  flush_output();
}

// ---- the public class ---------------------------------------------------------------

StreamConverter::StreamConverter(StreamOptions options, Sink sink)
    : state_(std::make_unique<detail::StreamState>(options, std::move(sink))) {}

// Here, where StreamState is complete.
StreamConverter::~StreamConverter() = default;
StreamConverter::StreamConverter(StreamConverter&& other) noexcept = default;
StreamConverter& StreamConverter::operator=(StreamConverter&& other) noexcept = default;

void StreamConverter::feed(std::string_view bytes) {
  state_->feed(bytes.data(), bytes.data() + bytes.size());
}

void StreamConverter::finish() {
  state_->finish();
}

InvalidInput StreamConverter::take_invalid() {
  InvalidInput taken = state_->invalid;
  state_->invalid = {};
  return taken;
}

namespace {

// The report's order: the most frequent first, then by code point, then
// those that became "?" before those dropped.
void sort_report(std::vector<ReportEntry>& rows) {
  std::sort(rows.begin(), rows.end(), [](const ReportEntry& a, const ReportEntry& b) {
    if (a.count != b.count)
      return a.count > b.count;
    if (a.code_point != b.code_point)
      return a.code_point < b.code_point;
    return a.dropped < b.dropped;
  });
}

}  // namespace

std::vector<ReportEntry> StreamConverter::report() const {
  std::vector<ReportEntry> rows;
  for (auto [key, count] : state_->counts)
    rows.push_back({static_cast<char32_t>(key >> 1), (key & 1) != 0, count});
  sort_report(rows);
  return rows;
}

void merge_report(std::vector<ReportEntry>& report, const std::vector<ReportEntry>& more) {
  std::unordered_map<std::uint64_t, std::size_t> row_of;  // (code point << 1 | dropped) -> row
  auto key = [](const ReportEntry& e) {
    return std::uint64_t{e.code_point} << 1 | (e.dropped ? 1 : 0);
  };
  for (std::size_t i = 0; i < report.size(); ++i)
    row_of.emplace(key(report[i]), i);
  for (const ReportEntry& entry : more) {
    const auto [it, added] = row_of.emplace(key(entry), report.size());
    if (added)
      report.push_back(entry);
    else
      report[it->second].count += entry.count;
  }
  sort_report(report);
}

std::string_view stream_kernel() {
  return detail::stream_kernel().name;
}

std::string_view kernel_note() {
  return detail::kernel_note();
}

}  // namespace kirlat
