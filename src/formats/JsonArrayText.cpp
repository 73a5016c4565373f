#include "JsonArrayText.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>
#include <QString>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

// Deeper nesting than any model file needs; it bounds the reader's recursion.
constexpr int MaxDepth = 512;

// The escapes of a string other than \uXXXX: the letter after the backslash and
// the code unit it stands for. The writer uses them all but the solidus, which
// needs none.
struct Escape {
  char letter;
  char16_t unit;
};
constexpr Escape kEscapes[] = {{'"', u'"'},  {'\\', u'\\'}, {'/', u'/'},  {'b', u'\b'},
                               {'f', u'\f'}, {'n', u'\n'},  {'r', u'\r'}, {'t', u'\t'}};

// A number as the model files write it: integral values as plain decimal integers,
// others as the shortest text that reads back the same double.
QByteArray numberText(double number) {
  if (std::floor(number) == number && std::fabs(number) < 9007199254740992.0)
    return QByteArray::number(static_cast<qint64>(number));
  return QByteArray::number(number, 'g', QLocale::FloatingPointShortest);
}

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
      const char letter = *p_++;
      if (letter == 'u') {
        if (end_ - p_ < 4) return false;
        int unit = 0;
        for (int k = 0; k < 4; ++k) {
          const int digit = hexDigit(*p_++);
          if (digit < 0) return false;
          unit = unit * 16 + digit;
        }
        out += QChar(char16_t(unit));
        continue;
      }
      const auto escape = std::find_if(std::begin(kEscapes), std::end(kEscapes),
                                       [letter](const Escape& e) { return e.letter == letter; });
      if (escape != std::end(kEscapes)) {
        out += QChar(escape->unit);
        continue;
      }
      undefinedEscape(out, letter);
    }
  }

  // An escape JSON does not define ("\q", a backslash before a control byte). Qt's
  // reader, which read these files before ours, takes the byte after the backslash
  // for itself, so a hand-edited file may hold such escapes and its models must
  // load as they did: they read here as Qt reads them, the char widened to a code
  // point as it is. Where char is signed, a byte beyond ASCII thus becomes a bogus
  // surrogate pair; that is kept too, so a model chosen by such a name is still
  // found by it. Written back, the escape would be gone for good (was "C:\qm" meant,
  // or "\n"?), so the entry is not rewritten.
  void undefinedEscape(QString& out, char letter) {
    changed();
    const auto point = static_cast<uint>(letter);
    if (QChar::requiresSurrogates(point)) {
      out += QChar(QChar::highSurrogate(point));
      out += QChar(QChar::lowSurrogate(point));
    } else {
      out += QChar(char16_t(point));
    }
  }

  static bool isDigit(char c) { return c >= '0' && c <= '9'; }

  // JSON's numbers, and beside them the ones Qt's reader, which read these files
  // before ours, took as well: no digit before the point (".5", "-.5") or none after
  // it ("1.", "1.e5"). A hand-edited file may hold them and its models must load as
  // they did, with the value Qt gave them. Written back, such a number would come out
  // in JSON's form, no longer as written, so the entry is not rewritten.
  bool number(QJsonValue& out) {
    const char* start = p_;
    if (p_ != end_ && *p_ == '-') ++p_;
    const char* integer = p_;
    if (p_ != end_ && *p_ == '0') {
      ++p_;
    } else {
      while (p_ != end_ && isDigit(*p_)) ++p_;
    }
    bool hasDigits = p_ != integer;
    bool json = hasDigits;
    if (p_ != end_ && *p_ == '.') {
      const char* fraction = ++p_;
      while (p_ != end_ && isDigit(*p_)) ++p_;
      json = json && p_ != fraction;
      hasDigits = hasDigits || p_ != fraction;
    }
    if (!hasDigits) return false;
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
    if (!json || !(decimalOf(text) == decimalOf(numberText(number)))) changed();
    out = QJsonValue(number);
    return true;
  }

  const char* p_;
  const char* end_;
  int element_ = 0;
  int changedElement_ = 0;
};

void appendEscape(QByteArray& out, char16_t unit) {
  out += "\\u";
  out += QByteArray::number(unit, 16).rightJustified(4, '0');
}

// Code unit by code unit rather than the whole string through toUtf8(), which
// turns an unpaired surrogate into "?": such a unit is written as the escape it
// was read from.
void appendString(QByteArray& out, const QString& text) {
  out += '"';
  const int n = text.size();
  for (int i = 0; i < n; ++i) {
    const char16_t unit = text.at(i).unicode();
    const auto escape = std::find_if(std::begin(kEscapes), std::end(kEscapes),
                                     [unit](const Escape& e) { return e.unit == unit && e.letter != '/'; });
    if (escape != std::end(kEscapes)) {
      out += '\\';
      out += escape->letter;
    } else if (unit < 0x20) {
      appendEscape(out, unit);
    } else if (QChar::isHighSurrogate(unit) && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
      out += QStringView(text).mid(i, 2).toUtf8();
      ++i;
    } else if (QChar::isSurrogate(unit)) {
      appendEscape(out, unit);
    } else {
      out += QStringView(text).mid(i, 1).toUtf8();
    }
  }
  out += '"';
}

void appendValue(QByteArray& out, const QJsonValue& value, int indent) {
  const QByteArray inner(indent + 4, ' ');
  const QByteArray outer(indent, ' ');
  switch (value.type()) {
    case QJsonValue::Bool:
      out += value.toBool() ? "true" : "false";
      break;
    case QJsonValue::Double:
      out += numberText(value.toDouble());
      break;
    case QJsonValue::String:
      appendString(out, value.toString());
      break;
    case QJsonValue::Array: {
      const QJsonArray array = value.toArray();
      if (array.isEmpty()) {
        out += "[]";
        break;
      }
      out += "[\n";
      for (int i = 0; i < array.size(); ++i) {
        out += inner;
        appendValue(out, array.at(i), indent + 4);
        out += i + 1 < array.size() ? ",\n" : "\n";
      }
      out += outer + ']';
      break;
    }
    case QJsonValue::Object: {
      const QJsonObject object = value.toObject();
      if (object.isEmpty()) {
        out += "{}";
        break;
      }
      // The members as the object holds them: a key looked up again by name may not
      // find its own value.
      std::vector<std::pair<QString, QJsonValue>> members;
      for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        members.emplace_back(it.key(), it.value());
      // QString order: by UTF-16 code units.
      std::sort(members.begin(), members.end(),
                [](const auto& a, const auto& b) { return a.first < b.first; });
      out += "{\n";
      for (size_t i = 0; i < members.size(); ++i) {
        out += inner;
        appendString(out, members[i].first);
        out += ": ";
        appendValue(out, members[i].second, indent + 4);
        out += i + 1 < members.size() ? ",\n" : "\n";
      }
      out += outer + '}';
      break;
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
      out += "null";
      break;
  }
}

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

QByteArray JsonArrayText::text(const QJsonArray& array) {
  if (array.isEmpty()) return QByteArrayLiteral("[\n]\n");
  QByteArray out;
  appendValue(out, array, 0);
  out += '\n';
  return out;
}
