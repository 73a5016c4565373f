#include "JsonArrayText.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>
#include <QString>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

// Deeper nesting than any model file needs; it bounds the reader's recursion.
constexpr int MaxDepth = 512;

// The value of a JSON number's text, as sign, significant digits and exponent
// (0.d1d2... x 10^exponent), so that "1.50e2" and "150" compare equal.
struct Decimal {
  bool negative = false;
  std::string digits;
  int64_t exponent = 0;
  bool operator==(const Decimal& o) const {
    return negative == o.negative && digits == o.digits && exponent == o.exponent;
  }
};

Decimal decimalOf(const QByteArray& text) {
  Decimal d;
  int i = 0;
  const int n = text.size();
  if (i < n && text[i] == '-') {
    d.negative = true;
    ++i;
  }
  int64_t pointAt = -1;
  int64_t digitsSeen = 0;
  for (; i < n && (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '.'); ++i) {
    if (text[i] == '.') {
      pointAt = digitsSeen;
      continue;
    }
    d.digits += text[i];
    ++digitsSeen;
  }
  int64_t exponent = 0;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negativeExponent = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
    for (; i < n; ++i) {
      // Beyond this the number is 0 or infinite anyway; the clamp only keeps it apart.
      if (exponent < 1000000000) exponent = exponent * 10 + (text[i] - '0');
    }
    if (negativeExponent) exponent = -exponent;
  }
  d.exponent = (pointAt < 0 ? digitsSeen : pointAt) + exponent;
  const size_t first = d.digits.find_first_not_of('0');
  // Zero has no sign here: a QJsonValue keeps -0 as 0, as Python's json reads it.
  if (first == std::string::npos) return Decimal{};
  d.exponent -= int64_t(first);
  d.digits.erase(0, first);
  d.digits.erase(d.digits.find_last_not_of('0') + 1);
  return d;
}

class Parser {
 public:
  Parser(const char* begin, const char* end) : p_(begin), end_(end) {}

  bool document(QJsonArray* array, int* changedElement) {
    space();
    if (p_ == end_ || *p_ != '[') return false;
    QJsonValue value;
    if (!arrayValue(value, 0, true)) return false;
    space();
    if (p_ != end_) return false;
    if (array) *array = value.toArray();
    if (changedElement) *changedElement = changedElement_;
    return true;
  }

 private:
  void space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }

  bool literal(const char* word) {
    for (; *word; ++word, ++p_)
      if (p_ == end_ || *p_ != *word) return false;
    return true;
  }

  // The first element of the top-level array that does not come back as written.
  void changed() {
    if (changedElement_ == 0) changedElement_ = element_;
  }

  bool value(QJsonValue& out, int depth) {
    if (p_ == end_ || depth > MaxDepth) return false;
    switch (*p_) {
      case '{':
        return objectValue(out, depth);
      case '[':
        return arrayValue(out, depth, false);
      case '"': {
        QString text;
        if (!string(text)) return false;
        out = QJsonValue(text);
        return true;
      }
      case 't':
        out = QJsonValue(true);
        return literal("true");
      case 'f':
        out = QJsonValue(false);
        return literal("false");
      case 'n':
        out = QJsonValue(QJsonValue::Null);
        return literal("null");
      default:
        return number(out);
    }
  }

  bool arrayValue(QJsonValue& out, int depth, bool topLevel) {
    ++p_;
    QJsonArray array;
    space();
    if (p_ != end_ && *p_ == ']') {
      ++p_;
      out = array;
      return true;
    }
    for (;;) {
      if (topLevel) ++element_;
      space();
      QJsonValue item;
      if (!value(item, depth + 1)) return false;
      array.append(item);
      space();
      if (p_ == end_) return false;
      if (*p_ == ']') break;
      if (*p_++ != ',') return false;
    }
    ++p_;
    out = array;
    return true;
  }

  bool objectValue(QJsonValue& out, int depth) {
    ++p_;
    std::vector<std::pair<QString, QJsonValue>> members;
    space();
    if (p_ != end_ && *p_ == '}') {
      ++p_;
      out = QJsonObject();
      return true;
    }
    for (;;) {
      space();
      QString key;
      if (p_ == end_ || *p_ != '"' || !string(key)) return false;
      space();
      if (p_ == end_ || *p_++ != ':') return false;
      space();
      QJsonValue member;
      if (!value(member, depth + 1)) return false;
      members.emplace_back(std::move(key), std::move(member));
      space();
      if (p_ == end_) return false;
      if (*p_ == '}') break;
      if (*p_++ != ',') return false;
    }
    ++p_;
    // Inserted in key order, each member lands at the end of the object's sorted keys
    // (inserting them as written costs a shift of the keys after each). Of a key
    // named twice the later value stays, as other readers keep it.
    std::stable_sort(members.begin(), members.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QJsonObject object;
    for (size_t i = 0; i < members.size(); ++i) {
      if (i + 1 < members.size() && members[i + 1].first == members[i].first) {
        changed();
        continue;
      }
      object.insert(members[i].first, members[i].second);
    }
    out = object;
    return true;
  }

  static int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // One UTF-8 character, strictly (no overlong forms, no encoded surrogates).
  bool utf8(QString& out) {
    const auto lead = static_cast<unsigned char>(*p_);
    int more;
    char32_t code;
    char32_t least;
    if (lead >= 0xC2 && lead <= 0xDF) {
      more = 1, code = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      more = 2, code = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      more = 3, code = lead & 0x07, least = 0x10000;
    } else {
      return false;
    }
    ++p_;
    for (int k = 0; k < more; ++k, ++p_) {
      if (p_ == end_ || (static_cast<unsigned char>(*p_) & 0xC0) != 0x80) return false;
      code = (code << 6) | (static_cast<unsigned char>(*p_) & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    if (code >= 0x10000) {
      out += QChar(char16_t(0xD800 + ((code - 0x10000) >> 10)));
      out += QChar(char16_t(0xDC00 + ((code - 0x10000) & 0x3FF)));
    } else {
      out += QChar(char16_t(code));
    }
    return true;
  }

  // Escapes give their code units as they are, an unpaired surrogate too. Control
  // characters written raw are taken, as Qt's reader takes them.
  bool string(QString& out) {
    ++p_;
    for (;;) {
      if (p_ == end_) return false;
      const char c = *p_;
      if (c == '"') {
        ++p_;
        return true;
      }
      if (static_cast<unsigned char>(c) >= 0x80) {
        if (!utf8(out)) return false;
        continue;
      }
      ++p_;
      if (c != '\\') {
        out += QChar(char16_t(c));
        continue;
      }
      if (p_ == end_) return false;
      switch (*p_++) {
        case '"':
          out += QLatin1Char('"');
          break;
        case '\\':
          out += QLatin1Char('\\');
          break;
        case '/':
          out += QLatin1Char('/');
          break;
        case 'b':
          out += QLatin1Char('\b');
          break;
        case 'f':
          out += QLatin1Char('\f');
          break;
        case 'n':
          out += QLatin1Char('\n');
          break;
        case 'r':
          out += QLatin1Char('\r');
          break;
        case 't':
          out += QLatin1Char('\t');
          break;
        case 'u': {
          if (end_ - p_ < 4) return false;
          int unit = 0;
          for (int k = 0; k < 4; ++k) {
            const int digit = hexDigit(*p_++);
            if (digit < 0) return false;
            unit = unit * 16 + digit;
          }
          out += QChar(char16_t(unit));
          break;
        }
        default:
          return false;
      }
    }
  }

  static bool isDigit(char c) { return c >= '0' && c <= '9'; }

  bool number(QJsonValue& out) {
    const char* start = p_;
    if (p_ != end_ && *p_ == '-') ++p_;
    if (p_ == end_ || !isDigit(*p_)) return false;
    if (*p_ == '0') {
      ++p_;
    } else {
      while (p_ != end_ && isDigit(*p_)) ++p_;
    }
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      if (p_ == end_ || !isDigit(*p_)) return false;
      while (p_ != end_ && isDigit(*p_)) ++p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !isDigit(*p_)) return false;
      while (p_ != end_ && isDigit(*p_)) ++p_;
    }
    const QByteArray text(start, int(p_ - start));
    bool ok = false;
    const double number = text.toDouble(&ok);  // the C locale, whatever the user's is
    if (!ok || !std::isfinite(number)) return false;
    if (!(decimalOf(text) == decimalOf(JsonArrayText::numberText(number)))) changed();
    out = QJsonValue(number);
    return true;
  }

  const char* p_;
  const char* end_;
  int element_ = 0;
  int changedElement_ = 0;
};

}  // namespace

bool JsonArrayText::parse(const QByteArray& text, QJsonArray* array, int* changedElement) {
  static const QByteArray bom("\xEF\xBB\xBF");
  const int start = text.startsWith(bom) ? bom.size() : 0;
  QJsonArray parsed;
  int changed = 0;
  if (!Parser(text.constData() + start, text.constData() + text.size()).document(&parsed, &changed))
    return false;
  if (array) *array = parsed;
  if (changedElement) *changedElement = changed;
  return true;
}

QByteArray JsonArrayText::numberText(double number) {
  if (std::floor(number) == number && std::fabs(number) < 9007199254740992.0)
    return QByteArray::number(static_cast<qint64>(number));
  return QByteArray::number(number, 'g', QLocale::FloatingPointShortest);
}
