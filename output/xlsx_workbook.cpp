#include "xlsx_workbook.h"

#include "workbook_lock.h"
#include "zip_builder.h"

#include <QFile>
#include <QFileInfo>

#include <pugixml.hpp>
#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cerrno>
#include <cstring>
#include <list>
#include <map>
#include <optional>

namespace {

QString Quoted(const QString& aPath) { return QLatin1Char('"') + aPath + QLatin1Char('"'); }

QString ErrnoText(int aErr) { return QString::fromLocal8Bit(std::strerror(aErr)); }

// ---- names -----------------------------------------------------------------------------

std::string_view LocalName(const char* aName) {
  std::string_view n(aName);
  const auto colon = n.find(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

pugi::xml_node Child(pugi::xml_node aParent, std::string_view aLocal) {
  for (pugi::xml_node n = aParent.first_child(); n; n = n.next_sibling())
    if (n.type() == pugi::node_element && LocalName(n.name()) == aLocal) return n;
  return {};
}

bool EndsWith(std::string_view aText, std::string_view aTail) {
  return aText.size() >= aTail.size() && aText.substr(aText.size() - aTail.size()) == aTail;
}

// The attribute of an element whose local name is aLocal (namespace prefixes vary).
pugi::xml_attribute Attr(pugi::xml_node aNode, std::string_view aLocal) {
  for (pugi::xml_attribute a = aNode.first_attribute(); a; a = a.next_attribute())
    if (LocalName(a.name()) == aLocal) return a;
  return {};
}

// A part name relative to the folder of aBase ("xl/workbook.xml"), or absolute ("/xl/...").
std::string ResolvePart(const std::string& aBase, const std::string& aTarget) {
  std::string path;
  if (!aTarget.empty() && aTarget.front() == '/') {
    path = aTarget.substr(1);
  } else {
    const auto slash = aBase.rfind('/');
    path = (slash == std::string::npos ? std::string() : aBase.substr(0, slash + 1)) + aTarget;
  }
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    const size_t end = std::min(path.find('/', start), path.size());
    const std::string seg = path.substr(start, end - start);
    if (seg == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!seg.empty() && seg != ".") {
      parts.push_back(seg);
    }
    start = end + 1;
  }
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

std::string RelsPartOf(const std::string& aPart) {
  const auto slash = aPart.rfind('/');
  if (slash == std::string::npos) return "_rels/" + aPart + ".rels";
  return aPart.substr(0, slash + 1) + "_rels/" + aPart.substr(slash + 1) + ".rels";
}

// ---- cell references -----------------------------------------------------------------

struct TCellRef {
  int FRow = 0;
  int FColumn = 0;
};

std::optional<TCellRef> ParseRef(std::string_view aRef) {
  TCellRef r;
  size_t i = 0;
  while (i < aRef.size() && aRef[i] == '$') ++i;
  for (; i < aRef.size(); ++i) {
    char c = aRef[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'Z') break;
    r.FColumn = r.FColumn * 26 + (c - 'A' + 1);
    if (r.FColumn > 16384) return std::nullopt;
  }
  while (i < aRef.size() && aRef[i] == '$') ++i;
  for (; i < aRef.size() && aRef[i] >= '0' && aRef[i] <= '9'; ++i) {
    r.FRow = r.FRow * 10 + (aRef[i] - '0');
    if (r.FRow > 1048576) return std::nullopt;
  }
  if (i != aRef.size() || r.FColumn == 0 || r.FRow == 0) return std::nullopt;
  return r;
}

std::string CellName(int aRow, int aColumn) { return ColumnName(aColumn) + std::to_string(aRow); }

// ---- text --------------------------------------------------------------------------------

// Cell text in the workbook's own escape form: characters that XML cannot carry (and the
// carriage return, which XML readers would turn into a line feed) as _xHHHH_, and a literal
// "_xHHHH_" protected by escaping its underscore.
std::string CellText(const QString& aValue) {
  auto isHex = [](QChar c) { return c.isDigit() || (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')); };
  QString out;
  out.reserve(aValue.size());
  for (qsizetype i = 0; i < aValue.size(); ++i) {
    const QChar c = aValue.at(i);
    const ushort u = c.unicode();
    if ((u < 0x20 && u != '\t' && u != '\n') || u == 0xFFFE || u == 0xFFFF) {
      out += QStringLiteral("_x%1_").arg(u, 4, 16, QLatin1Char('0')).toUpper().replace(QLatin1String("_X"), QLatin1String("_x"));
    } else if (c == QLatin1Char('_') && i + 6 < aValue.size() && aValue.at(i + 1) == QLatin1Char('x') &&
               isHex(aValue.at(i + 2)) && isHex(aValue.at(i + 3)) && isHex(aValue.at(i + 4)) &&
               isHex(aValue.at(i + 5)) && aValue.at(i + 6) == QLatin1Char('_')) {
      out += QStringLiteral("_x005F_");
    } else {
      out += c;
    }
  }
  return out.toStdString();
}

bool NeedsPreserve(const std::string& aText) {
  if (aText.empty()) return false;
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
  if (ws(aText.front()) || ws(aText.back())) return true;
  return aText.find_first_of("\t\n") != std::string::npos || aText.find("  ") != std::string::npos;
}

// ---- zip --------------------------------------------------------------------------------

struct TZipCloser {
  void operator()(zip_t* z) const {
    if (z) zip_discard(z);
  }
};
using TZipPtr = std::unique_ptr<zip_t, TZipCloser>;

std::optional<std::string> ReadEntry(zip_t* aZip, const std::string& aName) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat(aZip, aName.c_str(), 0, &st) != 0) return std::nullopt;
  zip_file_t* f = zip_fopen(aZip, aName.c_str(), 0);
  if (!f) throw std::runtime_error(zip_error_strerror(zip_get_error(aZip)));
  std::string data;
  data.resize(st.size);
  zip_int64_t got = 0;
  while (got < static_cast<zip_int64_t>(st.size)) {
    const zip_int64_t n = zip_fread(f, data.data() + got, st.size - got);
    if (n <= 0) {
      const std::string why = zip_error_strerror(zip_file_get_error(f));
      zip_fclose(f);
      throw std::runtime_error(why);
    }
    got += n;
  }
  zip_fclose(f);
  return data;
}

struct TStringWriter : pugi::xml_writer {
  std::string FText;
  void write(const void* aData, size_t aSize) override { FText.append(static_cast<const char*>(aData), aSize); }
};

std::string Serialize(const pugi::xml_document& aDoc, size_t aReserve = 0) {
  TStringWriter w;
  w.FText.reserve(aReserve);
  aDoc.save(w, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return std::move(w.FText);
}

constexpr unsigned KParse = pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata_single;

struct TFileId {
  dev_t FDev = 0;
  ino_t FIno = 0;
  off_t FSize = -1;
  timespec FMtime{};
  bool operator==(const TFileId& o) const {
    return FDev == o.FDev && FIno == o.FIno && FSize == o.FSize && FMtime.tv_sec == o.FMtime.tv_sec &&
           FMtime.tv_nsec == o.FMtime.tv_nsec;
  }
};

std::optional<TFileId> FileIdOf(const std::string& aPath) {
  struct stat st;
  if (::stat(aPath.c_str(), &st) != 0) return std::nullopt;
  return TFileId{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

// Writes the reference of every cell of the row; a cell without one follows the cell before it.
void NumberCells(pugi::xml_node aRow, int aRowNumber) {
  int previous = 0;
  for (pugi::xml_node n = aRow.first_child(); n; n = n.next_sibling()) {
    if (n.type() != pugi::node_element || LocalName(n.name()) != "c") continue;
    pugi::xml_attribute ref = n.attribute("r");
    int col = previous + 1;
    if (const auto parsed = ref ? ParseRef(ref.value()) : std::nullopt)
      col = parsed->FColumn;
    else
      (ref ? ref : n.append_attribute("r")).set_value(CellName(aRowNumber, col).c_str());
    previous = col;
  }
}

}  // namespace

std::string ColumnName(int aColumn) {
  std::string name;
  while (aColumn > 0) {
    const int rem = (aColumn - 1) % 26;
    name.insert(name.begin(), static_cast<char>('A' + rem));
    aColumn = (aColumn - 1) / 26;
  }
  return name;
}

// ---- the loaded workbook -----------------------------------------------------------------

struct TXlsxWorkbook::TState {
  pugi::xml_document FSheet;
  pugi::xml_node FSheetData;
  std::string FPrefix;  // namespace prefix of the sheet's elements, with ':' ("" when none)
  std::string FSheetPart;
  std::string FWorkbookRelsPart;
  std::string FCalcChainPart;            // empty when the workbook has none
  std::set<std::string> FRevisionParts;  // shared-workbook revision log and its users
  TFileId FFileId;
  std::map<int, TDeflatedPiece> FPieces;  // compressed row groups of the last save
  std::set<int> FDirtyGroups;             // row groups changed since the last save
  bool FDropCalcChain = false;

  std::string Name(const char* aLocal) const { return FPrefix + aLocal; }
};

TXlsxWorkbook::TXlsxWorkbook() = default;
TXlsxWorkbook::~TXlsxWorkbook() = default;

std::string TXlsxWorkbook::SheetPart() const { return FState ? FState->FSheetPart : std::string(); }

void TXlsxWorkbook::RequireOpen() const {
  if (FRealPath.empty()) throw EOutputError(QStringLiteral("No workbook is open."));
}

void TXlsxWorkbook::Open(const QString& aFileName) {
  const QFileInfo info(aFileName);
  QFile probe(aFileName);
  QByteArray magic;
  if (probe.open(QIODevice::ReadOnly)) magic = probe.read(8);
  if (info.suffix().compare(QLatin1String("xls"), Qt::CaseInsensitive) == 0 ||
      magic.startsWith(QByteArray::fromHex("D0CF11E0A1B11AE1"))) {
    throw EOutputError(QStringLiteral("The workbook %1 is in the Excel 97-2003 format (.xls), which this program "
                                      "cannot write. Open it in a spreadsheet program, save it as an Excel Workbook "
                                      "(.xlsx) or an Excel Macro-Enabled Workbook (.xlsm) and choose that file, or "
                                      "choose CSV output instead.")
                           .arg(Quoted(aFileName)));
  }
  const QString real = info.canonicalFilePath();
  if (real.isEmpty()) throw EOutputError(QStringLiteral("The workbook %1 does not exist.").arg(Quoted(aFileName)));
  if (!QFileInfo(real).isFile()) throw EOutputError(QStringLiteral("%1 is not a workbook file.").arg(Quoted(aFileName)));

  TXlsxWorkbook fresh;
  fresh.FFileName = aFileName;
  fresh.FRealPath = QFile::encodeName(real).toStdString();
  fresh.Load();
  FFileName = aFileName;
  FRealPath = fresh.FRealPath;
  FState = std::move(fresh.FState);
  FPending.clear();
  FUnprotect = false;
  FExclusive = false;
}

void TXlsxWorkbook::Load() {
  const QString name = Quoted(FFileName);
  int err = 0;
  TZipPtr zip(zip_open(FRealPath.c_str(), ZIP_RDONLY, &err));
  if (!zip) {
    if (err == ZIP_ER_NOZIP || err == ZIP_ER_INCONS)
      throw EOutputError(QStringLiteral("%1 is not a workbook: the file is not a valid .xlsx or .xlsm file.").arg(name));
    zip_error_t ze;
    zip_error_init_with_code(&ze, err);
    const QString why = QString::fromUtf8(zip_error_strerror(&ze));
    zip_error_fini(&ze);
    throw EOutputError(QStringLiteral("The workbook %1 cannot be read: %2.").arg(name, why));
  }
  auto state = std::make_unique<TState>();
  const auto notWorkbook = [&](const QString& aWhy) {
    return EOutputError(QStringLiteral("%1 is not a workbook: %2.").arg(name, aWhy));
  };
  try {
    // The workbook part, through the package relationships.
    std::string workbookPart = "xl/workbook.xml";
    if (auto rels = ReadEntry(zip.get(), "_rels/.rels")) {
      pugi::xml_document doc;
      if (doc.load_buffer(rels->data(), rels->size(), KParse))
        for (pugi::xml_node r = doc.document_element().first_child(); r; r = r.next_sibling())
          if (EndsWith(r.attribute("Type").value(), "/officeDocument")) {
            workbookPart = ResolvePart("", r.attribute("Target").value());
            break;
          }
    }
    const auto workbookXml = ReadEntry(zip.get(), workbookPart);
    if (!workbookXml) throw notWorkbook(QStringLiteral("it holds no workbook part"));
    pugi::xml_document workbook;
    if (!workbook.load_buffer(workbookXml->data(), workbookXml->size(), KParse))
      throw notWorkbook(QStringLiteral("its workbook part cannot be read"));

    state->FWorkbookRelsPart = RelsPartOf(workbookPart);
    const auto relsXml = ReadEntry(zip.get(), state->FWorkbookRelsPart);
    pugi::xml_document rels;
    if (!relsXml || !rels.load_buffer(relsXml->data(), relsXml->size(), KParse))
      throw notWorkbook(QStringLiteral("its workbook relationships are missing"));
    std::map<std::string, std::pair<std::string, std::string>> relById;  // id -> (type, part)
    for (pugi::xml_node r = rels.document_element().first_child(); r; r = r.next_sibling()) {
      if (r.type() != pugi::node_element) continue;
      const std::string type = r.attribute("Type").value();
      if (std::string_view(r.attribute("TargetMode").value()) == "External") continue;
      const std::string part = ResolvePart(workbookPart, r.attribute("Target").value());
      relById[r.attribute("Id").value()] = {type, part};
      if (EndsWith(type, "/calcChain")) state->FCalcChainPart = part;
      if (EndsWith(type, "/revisionHeaders") || EndsWith(type, "/usernames")) state->FRevisionParts.insert(part);
    }
    for (zip_int64_t i = 0, n = zip_get_num_entries(zip.get(), 0); i < n; ++i) {
      const char* entry = zip_get_name(zip.get(), i, 0);
      if (entry && std::string_view(entry).starts_with("xl/revisions/")) state->FRevisionParts.insert(entry);
    }

    // The first worksheet in the workbook's own sheet order.
    for (pugi::xml_node s = Child(Child(workbook.document_element(), "sheets"), "sheet"); s; s = s.next_sibling()) {
      if (s.type() != pugi::node_element || LocalName(s.name()) != "sheet") continue;
      const auto it = relById.find(Attr(s, "id").value());
      if (it != relById.end() && EndsWith(it->second.first, "/worksheet")) {
        state->FSheetPart = it->second.second;
        break;
      }
    }
    if (state->FSheetPart.empty()) throw notWorkbook(QStringLiteral("it has no worksheet"));

    const auto sheetXml = ReadEntry(zip.get(), state->FSheetPart);
    if (!sheetXml) throw notWorkbook(QStringLiteral("its first worksheet (%1) is missing").arg(QString::fromStdString(state->FSheetPart)));
    const pugi::xml_parse_result parsed = state->FSheet.load_buffer(sheetXml->data(), sheetXml->size(), KParse);
    const pugi::xml_node root = state->FSheet.document_element();
    if (!parsed || LocalName(root.name()) != "worksheet")
      throw EOutputError(QStringLiteral("The workbook %1 is damaged: its first worksheet (%2) cannot be read (%3).")
                             .arg(name, QString::fromStdString(state->FSheetPart),
                                  parsed ? QStringLiteral("not a worksheet") : QString::fromUtf8(parsed.description())));
    const std::string_view rootName(root.name());
    const auto colon = rootName.find(':');
    if (colon != std::string_view::npos) state->FPrefix = std::string(rootName.substr(0, colon + 1));
    state->FSheetData = Child(root, "sheetData");
    if (!state->FSheetData)
      throw EOutputError(QStringLiteral("The workbook %1 is damaged: its first worksheet (%2) holds no cell data.")
                             .arg(name, QString::fromStdString(state->FSheetPart)));
    // Rows may leave out their number; it is then one more than the row before.
    int previous = 0;
    for (pugi::xml_node row = state->FSheetData.first_child(); row; row = row.next_sibling()) {
      if (row.type() != pugi::node_element) continue;
      pugi::xml_attribute r = row.attribute("r");
      if (!r) (r = row.append_attribute("r")).set_value(previous + 1);
      previous = r.as_int();
    }
  } catch (const EOutputError&) {
    throw;
  } catch (const std::exception& e) {
    throw EOutputError(QStringLiteral("The workbook %1 cannot be read: %2.").arg(name, QString::fromUtf8(e.what())));
  }
  const auto id = FileIdOf(FRealPath);
  if (!id) throw EOutputError(QStringLiteral("The workbook %1 cannot be read: %2.").arg(name, ErrnoText(errno)));
  state->FFileId = *id;
  FState = std::move(state);
  // Compressing the rows now keeps the first row written after opening as quick as the rest.
  try {
    RefreshPieces();
  } catch (const std::exception& e) {
    FState.reset();
    throw EOutputError(QStringLiteral("The workbook %1 cannot be read: %2.").arg(name, QString::fromUtf8(e.what())));
  }
}

// Another program may have saved the workbook since it was read; its rows must not be lost.
void TXlsxWorkbook::EnsureCurrent() {
  RequireOpen();
  const auto id = FileIdOf(FRealPath);
  if (!id) throw EOutputError(QStringLiteral("The workbook %1 is no longer there: %2.").arg(Quoted(FFileName), ErrnoText(errno)));
  if (!FState || !(*id == FState->FFileId)) {
    FState.reset();
    Load();
  }
}

bool TXlsxWorkbook::MultiUserEditing() {
  RequireOpen();
  EnsureCurrent();
  return !FState->FRevisionParts.empty() && !FExclusive;
}

void TXlsxWorkbook::ExclusiveAccess() {
  RequireOpen();
  FExclusive = true;
}

void TXlsxWorkbook::Unprotect() {
  EnsureCurrent();
  pugi::xml_node root = FState->FSheet.document_element();
  const pugi::xml_node protection = Child(root, "sheetProtection");
  if (protection) {
    if (protection.attribute("password") || protection.attribute("hashValue") || protection.attribute("algorithmName"))
      throw EOutputError(QStringLiteral("The first worksheet of the workbook %1 is protected with a password. "
                                        "Remove the sheet protection in a spreadsheet program, or choose another "
                                        "workbook.")
                             .arg(Quoted(FFileName)));
    root.remove_child(protection);
  }
  FUnprotect = true;
}

void TXlsxWorkbook::SetCutCopyMode(bool) {}
void TXlsxWorkbook::SetVisible(bool) {}

void TXlsxWorkbook::Quit() {
  FState.reset();
  FPending.clear();
  FRealPath.clear();
  FFileName.clear();
}

void TXlsxWorkbook::SetValue(int aRow, int aColumn, const QString& aValue) {
  RequireOpen();
  if (aRow < 1 || aRow > 1048576 || aColumn < 1 || aColumn > 16384)
    throw EOutputError(QStringLiteral("The cell at row %1, column %2 lies outside the worksheet.").arg(aRow).arg(aColumn));
  FPending.push_back({aRow, aColumn, aValue});
}

void TXlsxWorkbook::CheckWritable() const {
  const QString name = Quoted(FFileName);
  struct stat st;
  if (::stat(FRealPath.c_str(), &st) != 0)
    throw EOutputError(QStringLiteral("The workbook %1 is no longer there: %2.").arg(name, ErrnoText(errno)));
  // A file or folder without write permission is refused even where the user could override it.
  if ((st.st_mode & 0222) == 0 || ::access(FRealPath.c_str(), W_OK) != 0)
    throw EOutputError(QStringLiteral("The workbook %1 is read-only; nothing was written to it. Make it writable "
                                      "or choose another workbook.")
                           .arg(name));
  const std::string dir = FRealPath.substr(0, FRealPath.rfind('/') + 1);
  struct stat dst;
  if (::stat(dir.c_str(), &dst) != 0 || (dst.st_mode & 0222) == 0 || ::access(dir.c_str(), W_OK | X_OK) != 0)
    throw EOutputError(QStringLiteral("The folder of the workbook %1 is read-only; nothing was written to it. "
                                      "Make the folder writable or choose another workbook.")
                           .arg(name));
}

void TXlsxWorkbook::CommitRow() {
  RequireOpen();
  std::vector<TPendingCell> pending;
  pending.swap(FPending);

  if (const auto lock = FindWorkbookLock(QString::fromStdString(FRealPath)); lock && !lock->FStale)
    throw EWorkbookBusy(QStringLiteral("The workbook %1 is open in another program (held by %2). The results wait "
                                       "and are written as soon as the workbook is closed there.")
                            .arg(Quoted(FFileName), lock->FHolder),
                        lock->FHolder);
  CheckWritable();
  try {
    EnsureCurrent();
    TState& s = *FState;
    pugi::xml_node root = s.FSheet.document_element();
    if (FUnprotect) Unprotect();

    const std::string rowName = s.Name("row"), cellName = s.Name("c");
    std::set<std::string> brokenSharedFormulas;
    int minRow = INT32_MAX, maxRow = 0, minCol = INT32_MAX, maxCol = 0;
    pugi::xml_node row;  // the row of the previous cell, reused while the row stays the same
    for (const TPendingCell& p : pending) {
      if (!row || row.attribute("r").as_int() != p.FRow) {
        // Rows are kept in ascending order; results are mostly appended, so search from the end.
        pugi::xml_node after;
        row = {};
        for (pugi::xml_node n = s.FSheetData.last_child(); n; n = n.previous_sibling()) {
          if (n.type() != pugi::node_element) continue;
          const int r = n.attribute("r").as_int();
          if (r == p.FRow) {
            row = n;
            break;
          }
          if (r < p.FRow) {
            after = n;
            break;
          }
        }
        if (!row) {
          row = after ? s.FSheetData.insert_child_after(rowName.c_str(), after) : s.FSheetData.prepend_child(rowName.c_str());
          row.append_attribute("r").set_value(p.FRow);
          s.FDirtyGroups.insert(p.FRow / KRowsPerPiece);
        }
      }
      // Cells are kept in ascending column order. Results are mostly written left to right,
      // so the search starts from the row's end. A cell may leave out its reference; such a
      // row gets its references written in first.
      pugi::xml_node cell, before;
      const auto find = [&]() {
        cell = before = {};
        for (pugi::xml_node n = row.last_child(); n; n = n.previous_sibling()) {
          if (n.type() != pugi::node_element || LocalName(n.name()) != "c") continue;
          const auto ref = ParseRef(n.attribute("r").value());
          if (!ref) return false;
          if (ref->FColumn == p.FColumn) {
            cell = n;
            break;
          }
          if (ref->FColumn < p.FColumn) break;
          before = n;
        }
        return true;
      };
      if (!find()) {
        NumberCells(row, p.FRow);
        find();
      }
      if (!cell) {
        if (p.FValue.isEmpty()) continue;
        cell = before ? row.insert_child_before(cellName.c_str(), before) : row.append_child(cellName.c_str());
        cell.append_attribute("r").set_value(CellName(p.FRow, p.FColumn).c_str());
      }
      if (const pugi::xml_node f = Child(cell, "f")) {
        s.FDropCalcChain = !s.FCalcChainPart.empty();
        if (std::string_view(f.attribute("t").value()) == "shared" && f.attribute("ref"))
          brokenSharedFormulas.insert(f.attribute("si").value());
      }
      while (cell.first_child()) cell.remove_child(cell.first_child());
      cell.remove_attribute("t");
      cell.remove_attribute("cm");
      cell.remove_attribute("vm");
      if (p.FValue.isEmpty()) {
        if (!cell.attribute("s")) row.remove_child(cell);
      } else {
        cell.append_attribute("t").set_value("inlineStr");
        pugi::xml_node t = cell.append_child(s.Name("is").c_str()).append_child(s.Name("t").c_str());
        const std::string text = CellText(p.FValue);
        if (NeedsPreserve(text)) t.append_attribute("xml:space").set_value("preserve");
        t.text().set(text.c_str());
      }
      if (pugi::xml_attribute spans = row.attribute("spans")) {
        int lo = INT32_MAX, hi = 0;
        for (pugi::xml_node n = row.first_child(); n; n = n.next_sibling())
          if (const auto ref = ParseRef(n.attribute("r").value())) {
            lo = std::min(lo, ref->FColumn);
            hi = std::max(hi, ref->FColumn);
          }
        if (hi > 0) spans.set_value((std::to_string(lo) + ":" + std::to_string(hi)).c_str());
        else row.remove_attribute(spans);
      }
      s.FDirtyGroups.insert(p.FRow / KRowsPerPiece);
      minRow = std::min(minRow, p.FRow);
      maxRow = std::max(maxRow, p.FRow);
      minCol = std::min(minCol, p.FColumn);
      maxCol = std::max(maxCol, p.FColumn);
    }

    // A shared formula whose defining cell is gone leaves its other cells with their values.
    if (!brokenSharedFormulas.empty()) s.FPieces.clear();
    if (!brokenSharedFormulas.empty())
      for (pugi::xml_node r = s.FSheetData.first_child(); r; r = r.next_sibling())
        for (pugi::xml_node c = r.first_child(); c; c = c.next_sibling())
          if (const pugi::xml_node f = Child(c, "f");
              f && std::string_view(f.attribute("t").value()) == "shared" && brokenSharedFormulas.count(f.attribute("si").value()))
            c.remove_child(f);

    if (maxRow > 0) {
      pugi::xml_node dim = Child(root, "dimension");
      if (dim) {
        const std::string ref = dim.attribute("ref").value();
        const auto colon = ref.find(':');
        const auto a = ParseRef(ref.substr(0, colon));
        const auto b = colon == std::string::npos ? a : ParseRef(ref.substr(colon + 1));
        if (a && b) {
          minRow = std::min({minRow, a->FRow, b->FRow});
          maxRow = std::max({maxRow, a->FRow, b->FRow});
          minCol = std::min({minCol, a->FColumn, b->FColumn});
          maxCol = std::max({maxCol, a->FColumn, b->FColumn});
        }
      } else {
        // Without a dimension the one written must cover every cell of the sheet.
        for (pugi::xml_node r = s.FSheetData.first_child(); r; r = r.next_sibling()) {
          if (r.type() != pugi::node_element || !r.first_child()) continue;
          const int rowNo = r.attribute("r").as_int();
          minRow = std::min(minRow, rowNo);
          maxRow = std::max(maxRow, rowNo);
          for (pugi::xml_node c = r.first_child(); c; c = c.next_sibling())
            if (const auto ref = ParseRef(c.attribute("r").value())) {
              minCol = std::min(minCol, ref->FColumn);
              maxCol = std::max(maxCol, ref->FColumn);
            }
        }
        const pugi::xml_node sheetPr = Child(root, "sheetPr");
        dim = sheetPr ? root.insert_child_after(s.Name("dimension").c_str(), sheetPr) : root.prepend_child(s.Name("dimension").c_str());
      }
      const std::string ref = CellName(minRow, minCol) + ":" + CellName(maxRow, maxCol);
      (dim.attribute("ref") ? dim.attribute("ref") : dim.append_attribute("ref")).set_value(ref.c_str());
    }
    Save();
  } catch (...) {
    // The parsed sheet may hold half a row; the next commit starts again from the file.
    FState.reset();
    throw;
  }
}

void TXlsxWorkbook::Save() {
  TState& s = *FState;
  const QString name = Quoted(FFileName);
  const auto fail = [&](const QString& aWhy) {
    return EOutputError(QStringLiteral("The workbook %1 could not be saved: %2. The file is unchanged.").arg(name, aWhy));
  };

  std::set<std::string> dropped;
  if (s.FDropCalcChain) dropped.insert(s.FCalcChainPart);
  if (FExclusive) dropped.insert(s.FRevisionParts.begin(), s.FRevisionParts.end());

  int err = 0;
  TZipPtr src(zip_open(FRealPath.c_str(), ZIP_RDONLY, &err));
  if (!src) throw fail(QStringLiteral("the file cannot be read again"));

  // Removes the relationships and content types of dropped parts.
  const auto withoutDropped = [&](const std::string& aPart, const std::string& aXml, bool aContentTypes) {
    pugi::xml_document doc;
    if (!doc.load_buffer(aXml.data(), aXml.size(), KParse)) return aXml;
    pugi::xml_node root = doc.document_element();
    const std::string source = aPart.substr(0, aPart.find("_rels/")) + "x";
    for (pugi::xml_node n = root.first_child(); n;) {
      const pugi::xml_node next = n.next_sibling();
      const std::string part = aContentTypes ? ResolvePart("", n.attribute("PartName").value())
                                             : ResolvePart(source, n.attribute("Target").value());
      if (n.type() == pugi::node_element &&
          (aContentTypes || std::string_view(n.attribute("TargetMode").value()) != "External") && dropped.count(part))
        root.remove_child(n);
      n = next;
    }
    return Serialize(doc);
  };

  std::vector<TZipEntry> entries;
  const std::time_t now = std::time(nullptr);
  try {
    for (zip_int64_t i = 0, n = zip_get_num_entries(src.get(), 0); i < n; ++i) {
      zip_stat_t st;
      zip_stat_init(&st);
      if (zip_stat_index(src.get(), i, 0, &st) != 0) throw std::runtime_error(zip_strerror(src.get()));
      const std::string e(st.name);
      if (dropped.count(e) || (FExclusive && e.starts_with("xl/revisions/"))) continue;
      if (e == s.FSheetPart) {
        entries.push_back(SheetEntry(e, now));
        continue;
      }
      if (!dropped.empty() && (e == s.FWorkbookRelsPart || e == "[Content_Types].xml")) {
        const auto xml = ReadEntry(src.get(), e);
        const TDeflatedPiece piece = DeflatePiece(withoutDropped(e, *xml, e == "[Content_Types].xml"), 6);
        entries.push_back(JoinPieces(e, {&piece}, now));
        continue;
      }
      // Untouched parts are copied as they are stored, without recompression.
      if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
        throw std::runtime_error("the workbook holds an encrypted part");
      TZipEntry copy;
      copy.FName = e;
      copy.FMethod = static_cast<uint16_t>(st.comp_method);
      copy.FCrc = st.crc;
      copy.FSize = st.size;
      copy.FMtime = st.mtime;
      zip_uint8_t opsys = 0;
      zip_uint32_t attributes = 0;
      if (zip_file_get_external_attributes(src.get(), i, 0, &opsys, &attributes) == 0) {
        copy.FOpsys = opsys;
        copy.FExternalAttributes = attributes;
      }
      copy.FData.resize(st.comp_size);
      zip_file_t* f = zip_fopen_index(src.get(), i, ZIP_FL_COMPRESSED);
      if (!f) throw std::runtime_error(zip_strerror(src.get()));
      zip_uint64_t got = 0;
      while (got < st.comp_size) {
        const zip_int64_t r = zip_fread(f, copy.FData.data() + got, st.comp_size - got);
        if (r <= 0) break;
        got += r;
      }
      zip_fclose(f);
      if (got != st.comp_size) throw std::runtime_error("a part of the workbook cannot be read");
      entries.push_back(std::move(copy));
    }
  } catch (const EOutputError&) {
    throw;
  } catch (const std::exception& ex) {
    throw fail(QString::fromUtf8(ex.what()));
  }
  std::string archive;
  try {
    archive = BuildZip(entries);
  } catch (const std::exception& ex) {
    throw fail(QString::fromUtf8(ex.what()));
  }
  entries.clear();

  const std::string dir = FRealPath.substr(0, FRealPath.rfind('/') + 1);
  const std::string base = FRealPath.substr(FRealPath.rfind('/') + 1);
  std::string tmp = dir + ".~" + base + ".XXXXXX";
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) throw fail(ErrnoText(errno));
  try {
    size_t done = 0;
    while (done < archive.size()) {
      const ssize_t w = ::write(fd, archive.data() + done, archive.size() - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) throw fail(ErrnoText(w < 0 ? errno : ENOSPC));
      done += static_cast<size_t>(w);
    }
    struct stat st;
    if (::stat(FRealPath.c_str(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);
    if (::fsync(fd) != 0) throw fail(ErrnoText(errno));
    if (::close(fd) != 0) {
      const int e = errno;
      ::unlink(tmp.c_str());
      throw fail(ErrnoText(e));
    }
  } catch (...) {
    ::close(fd);
    ::unlink(tmp.c_str());
    throw;
  }
  if (::rename(tmp.c_str(), FRealPath.c_str()) != 0) {
    const int e = errno;
    ::unlink(tmp.c_str());
    throw fail(ErrnoText(e));
  }
  if (const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }

  if (s.FDropCalcChain) s.FCalcChainPart.clear();
  s.FDropCalcChain = false;
  if (FExclusive) s.FRevisionParts.clear();
  if (const auto id = FileIdOf(FRealPath)) s.FFileId = *id;
}

// Compresses the row groups that changed since the last save (all of them after a load).
void TXlsxWorkbook::RefreshPieces() {
  TState& s = *FState;
  std::map<int, std::vector<pugi::xml_node>> groups;
  for (pugi::xml_node r = s.FSheetData.first_child(); r; r = r.next_sibling())
    if (r.type() == pugi::node_element) groups[r.attribute("r").as_int() / KRowsPerPiece].push_back(r);
  std::map<int, TDeflatedPiece> pieces;
  TStringWriter w;
  for (const auto& [group, rows] : groups) {
    auto cached = s.FPieces.find(group);
    if (cached != s.FPieces.end() && !s.FDirtyGroups.count(group)) {
      pieces.emplace(group, std::move(cached->second));
      continue;
    }
    w.FText.clear();
    for (const pugi::xml_node& r : rows) r.print(w, "", pugi::format_raw, pugi::encoding_utf8);
    pieces.emplace(group, DeflatePiece(w.FText, 1));
  }
  s.FPieces = std::move(pieces);
  s.FDirtyGroups.clear();

}

// The first sheet as a zip entry: everything around the cell data is serialized afresh; the
// rows are compressed in groups of KRowsPerPiece, and a group is compressed again only when one
// of its rows has changed since the last save.
TZipEntry TXlsxWorkbook::SheetEntry(const std::string& aName, std::time_t aNow) {
  TState& s = *FState;
  // The frame: the sheet with an empty sheetData, split where the rows go.
  static constexpr char KMarker[] = "QuorvexRowsGoHere";
  pugi::xml_document frame;
  for (pugi::xml_node n = s.FSheet.first_child(); n; n = n.next_sibling()) {
    if (n != s.FSheet.document_element()) {
      frame.append_copy(n);
      continue;
    }
    pugi::xml_node root = frame.append_child(n.name());
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) root.append_copy(a);
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
      if (c != s.FSheetData) {
        root.append_copy(c);
        continue;
      }
      pugi::xml_node data = root.append_child(c.name());
      for (pugi::xml_attribute a = c.first_attribute(); a; a = a.next_attribute()) data.append_copy(a);
      data.append_child(pugi::node_comment).set_value(KMarker);
    }
  }
  const std::string frameXml = Serialize(frame);
  const std::string marker = std::string("<!--") + KMarker + "-->";
  const size_t at = frameXml.find(marker);
  if (at == std::string::npos) throw std::runtime_error("the worksheet cannot be written");
  const TDeflatedPiece head = DeflatePiece(std::string_view(frameXml).substr(0, at), 6);
  const TDeflatedPiece tail = DeflatePiece(std::string_view(frameXml).substr(at + marker.size()), 6);

  RefreshPieces();

  std::vector<const TDeflatedPiece*> all{&head};
  for (const auto& [group, piece] : s.FPieces) all.push_back(&piece);
  all.push_back(&tail);
  return JoinPieces(aName, all, aNow);
}
