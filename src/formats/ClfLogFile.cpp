#include "ClfLogFile.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <sstream>
#include <string>

namespace {

const std::string RecordWord = "FLASER";

void resetScan(LaserScan& scan) {
  scan.points.clear();
  scan.stamp = 0;
  scan.pointCount = 0;
  scan.config = LaserConfig{};
  for (int i = 0; i <= 23; ++i) scan.debug.bytes[i] = 0;
  // A log carries no debug block; the indices 0..12 stand where the packet bytes would.
  for (int k = 0; k <= 12; ++k) scan.debug.bytes[24 + k] = uint8_t(k);
  scan.scanFrequency = 0.0;
  scan.sampleRate = 0;
  scan.intensityBits = 0;
}

// Whole-word numbers only. from_chars ignores the locale (a log written here reads
// the same on any system) and takes back the "nan" and "inf" the writer writes.
template <typename T>
bool parseNumber(const std::string& word, T& value) {
  const char* first = word.data();
  const char* last = word.data() + word.size();
  if (first != last && *first == '+' && last - first > 1 && first[1] != '-') ++first;
  const auto result = std::from_chars(first, last, value);
  return result.ec == std::errc() && result.ptr == last;
}

// The words of a record, which may run over several lines. A line that begins with
// the record word starts the next record: it is left for the next call, so a short
// line costs only itself.
class RecordWords {
 public:
  RecordWords(std::istream& in, const std::string& line) : in_(in), words_(line) {}

  bool next(std::string& word) {
    while (!(words_ >> word)) {
      const std::streampos lineStart = in_.tellg();
      std::string line;
      if (!std::getline(in_, line)) return false;
      std::istringstream peek(line);
      std::string first;
      if (peek >> first && first == RecordWord) {
        in_.seekg(lineStart);
        return false;
      }
      words_.clear();
      words_.str(line);
    }
    // The record word inside a line: what came before it is broken, what follows is
    // not worth guessing at.
    return word != RecordWord;
  }

 private:
  std::istream& in_;
  std::istringstream words_;
};

}  // namespace

ClfLogFile::~ClfLogFile() {
  if (reader.is_open()) reader.close();
  if (writer.is_open()) writer.close();
}

bool ClfLogFile::readRecord(std::istream& in, LaserScan& scan, bool* damaged) {
  resetScan(scan);
  if (damaged) *damaged = false;
  // The first line that holds a word; a line of another kind is consumed whole.
  std::string line;
  std::string word;
  for (;;) {
    if (!std::getline(in, line)) return false;
    std::istringstream first(line);
    if (first >> word) break;
  }
  RecordWords words(in, line);
  words.next(word);  // the record word itself
  if (word != RecordWord) return false;
  // From here on a refusal is a damaged record, not a line of another kind.
  auto refuse = [&scan, damaged] {
    resetScan(scan);
    if (damaged) *damaged = true;
    return false;
  };

  int n = -1;
  if (!words.next(word) || !parseNumber(word, n) || n < 0 || n > maxPoints) return refuse();
  // Points are added as they are read, so a count the line does not back costs nothing.
  scan.points.reserve(size_t(std::min(n, 8192)));
  for (int i = 0; i < n; ++i) {
    double values[3];
    for (double& value : values) {
      // A record shorter than its count, or holding a word that is no number, is
      // refused rather than handed on with made-up values.
      if (!words.next(word) || !parseNumber(word, value)) return refuse();
    }
    scan.points.push_back({float(values[0]), float(values[1]), float(values[2])});
  }
  unsigned long long stamp = 0;
  if (!words.next(word) || word[0] == '-' || !parseNumber(word, stamp)) return refuse();
  scan.pointCount = uint32_t(n);
  scan.stamp = uint64_t(stamp);
  return true;
}

bool ClfLogFile::readScan(LaserScan& scan) { return readRecord(reader, scan, &lastDamaged_); }

void ClfLogFile::writeRecord(std::ostream& out, const LaserScan& scan) {
  out << "FLASER " << scan.points.size() << ' ';
  for (const LaserPoint& p : scan.points) {
    out << double(p.angle) << ' ' << double(p.range) << ' ' << double(p.intensity) << ' ';
  }
  out << scan.stamp << '\n';
  out.flush();
}

void ClfLogFile::writeScan(const LaserScan& scan) {
  if (writer.is_open()) writeRecord(writer, scan);
}

bool ClfLogFile::readScans(LaserScan& scan, int limit) {
  // good(), not just !eof(): a stream that failed without reaching the end would
  // otherwise loop for ever.
  while (reader.good()) {
    if (!readScan(scan)) continue;
    if (recordCount >= limit) return false;
    ++recordCount;
    if (reader.eof()) return true;
  }
  return true;
}
