/*
 * Drives SANE scanners: it lists devices, opens the selected one, applies remembered option
 * choices and runs scan batches on a worker thread. SetEnabled queues RunBatch on the event loop.
 * RunBatch may show the option dialog and store its choices, then starts WorkerLoop. WorkerLoop
 * reads frames with sane_start and sane_read, builds each page into a Leptonica image, and hands
 * it to the main thread through TPageHandOff. It then waits on FWake until DeliverPage has passed
 * the page to OnAcquire and posted the answer. FLock guards the hand-off and FWorkerDone.
 * FinishBatch joins the worker, resets the whole SANE connection and emits BatchEnded.
 */
#include "scanner.h"

#include <leptonica/allheaders.h>
#include <sane/sane.h>

#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <set>

#include "file_log.h"

namespace {

QString FromSane(const char* aText) { return aText ? QString::fromUtf8(aText) : QString(); }

QString StatusText(SANE_Status aStatus) { return FromSane(sane_strstatus(aStatus)); }

void Log(const QString& aText) { FileLog().WriteLog(aText.toStdString(), true); }

QString UnitText(SANE_Unit aUnit) {
  switch (aUnit) {
    case SANE_UNIT_PIXEL: return QStringLiteral("px");
    case SANE_UNIT_BIT: return QStringLiteral("bit");
    case SANE_UNIT_MM: return QStringLiteral("mm");
    case SANE_UNIT_DPI: return QStringLiteral("dpi");
    case SANE_UNIT_PERCENT: return QStringLiteral("%");
    case SANE_UNIT_MICROSECOND: return QStringLiteral("us");
    default: return {};
  }
}

// One frame of a page as the device sent it.
struct TFrame {
  SANE_Parameters Params{};
  std::vector<unsigned char> Data;
  // Integer division drops a partial last line; a frame without a line length counts as zero
  // lines.
  int Lines() const { return Params.bytes_per_line > 0 ? static_cast<int>(Data.size() / Params.bytes_per_line) : 0; }
};

// A sample of one channel, scaled to 0..255. Gray 1-bit data is 1 = black; colour 1-bit data
// is 1 = full intensity.
int Sample(const TFrame& aFrame, int aX, int aY, int aChannel, int aChannels, bool aBlackIsOne) {
  // Samples are packed MSB first: index 10 is bit 5 of byte 1. For gray 1-bit data (aBlackIsOne),
  // a set bit gives 0 (black) and a clear bit gives 255.
  const unsigned char* row = aFrame.Data.data() + static_cast<std::size_t>(aY) * aFrame.Params.bytes_per_line;
  const int i = aX * aChannels + aChannel;
  switch (aFrame.Params.depth) {
    case 1: {
      const bool bit = (row[i >> 3] >> (7 - (i & 7))) & 1;
      return (bit != aBlackIsOne) ? 255 : 0;
    }
    case 8: return row[i];
    case 16: {
      std::uint16_t v;
      // The 16-bit sample is reduced to its high byte, so 0xABCD becomes 0xAB, which is 171.
      std::memcpy(&v, row + 2 * i, 2);  // host byte order
      return v >> 8;
    }
    // AssemblePage rejects every depth other than 1, 8 and 16 before sampling.
    default: return 0;
  }
}

struct TPixFree {
  // pixDestroy takes the pointer's address. The unique_ptr frees the Pix if an exception is thrown
  // before release() hands it to TDibGraphic.
  void operator()(Pix* p) const { pixDestroy(&p); }
};
using TPixPtr = std::unique_ptr<Pix, TPixFree>;

Pix* NewPix(int aWidth, int aHeight, int aDepth) {
  Pix* p = pixCreate(aWidth, aHeight, aDepth);
  if (!p) throw EImageError("Not enough memory for the scanned page");
  return p;
}

// Builds the page from its frames: a 1-bit gray page stays 1-bit, other gray pages become
// 8-bit gray, colour pages 32-bit RGB.
TDibGraphic AssemblePage(const std::vector<TFrame>& aFrames) {
  if (aFrames.empty()) throw EImageError("The scanner delivered no image data");
  const TFrame& first = aFrames.front();
  const int width = first.Params.pixels_per_line;
  // The page height is the fewest complete lines of any frame, so no channel is read past its
  // data.
  int height = first.Lines();
  for (const TFrame& f : aFrames) height = std::min(height, f.Lines());
  if (width <= 0 || height <= 0)
    throw EImageError("The scanner delivered an empty page (" + std::to_string(std::max(width, 0)) + " x " +
                      std::to_string(std::max(height, 0)) + " pixels)");
  // The product is taken in 64 bits so that large dimensions cannot overflow int before they are
  // compared.
  if (static_cast<std::int64_t>(width) * height > MaxImagePixels)
    throw EImageError("The scanned page is too large (" + std::to_string(width) + " x " + std::to_string(height) +
                      " pixels)");
  for (const TFrame& f : aFrames) {
    const int d = f.Params.depth;
    if (d != 1 && d != 8 && d != 16)
      throw EImageError("The scanner delivered an unsupported bit depth (" + std::to_string(d) + ")");
    if (f.Params.pixels_per_line != width) throw EImageError("The scanner's colour frames differ in width");
  }

  if (aFrames.size() == 1 && first.Params.format == SANE_FRAME_GRAY) {
    if (first.Params.depth == 1) {
      TPixPtr pix(NewPix(width, height, 1));
      l_uint32* data = pixGetData(pix.get());
      const int wpl = pixGetWpl(pix.get());
      // Rows are copied byte by byte and the padding bits past the width are masked off. With
      // width 1700 there are 212 full bytes and 4 rest bits, so the last byte is masked with 0xF0.
      // SANE's 1 = black matches Leptonica's 1-bit convention, so no inversion is needed.
      const int fullBytes = width / 8, restBits = width % 8;
      for (int y = 0; y < height; ++y) {
        const unsigned char* src = first.Data.data() + static_cast<std::size_t>(y) * first.Params.bytes_per_line;
        l_uint32* line = data + static_cast<std::ptrdiff_t>(y) * wpl;
        for (int j = 0; j < fullBytes; ++j) SET_DATA_BYTE(line, j, src[j]);
        if (restBits) SET_DATA_BYTE(line, fullBytes, src[fullBytes] & (0xFF << (8 - restBits)) & 0xFF);
      }
      return TDibGraphic(pix.release());
    }
    // Gray pages of 8 or 16 bits become 8-bit gray; 16-bit samples keep their high byte.
    TPixPtr pix(NewPix(width, height, 8));
    l_uint32* data = pixGetData(pix.get());
    const int wpl = pixGetWpl(pix.get());
    for (int y = 0; y < height; ++y) {
      l_uint32* line = data + static_cast<std::ptrdiff_t>(y) * wpl;
      for (int x = 0; x < width; ++x) SET_DATA_BYTE(line, x, Sample(first, x, y, 0, 1, true));
    }
    return TDibGraphic(pix.release());
  }

  // Colour: one RGB frame, or one frame per channel.
  const TFrame* channel[3] = {nullptr, nullptr, nullptr};
  // A single RGB frame is interleaved, so the channels sit at offsets 0, 1 and 2 with a stride of
  // 3. Separate red, green and blue frames each use offset 0 and a stride of 1.
  int offset[3] = {0, 1, 2};
  int channels = 1;
  if (aFrames.size() == 1 && first.Params.format == SANE_FRAME_RGB) {
    channel[0] = channel[1] = channel[2] = &first;
    channels = 3;
  } else {
    for (const TFrame& f : aFrames) {
      const int c = f.Params.format == SANE_FRAME_RED ? 0 : f.Params.format == SANE_FRAME_GREEN ? 1
                  : f.Params.format == SANE_FRAME_BLUE ? 2 : -1;
      if (c < 0) throw EImageError("The scanner delivered an unsupported frame format");
      // A repeated colour frame replaces the earlier one of the same colour; the check below needs
      // all three colours.
      channel[c] = &f;
      offset[c] = 0;
    }
    for (const TFrame* f : channel)
      if (!f) throw EImageError("The scanner delivered an incomplete colour page");
  }
  TPixPtr pix(NewPix(width, height, 32));
  l_uint32* data = pixGetData(pix.get());
  const int wpl = pixGetWpl(pix.get());
  for (int y = 0; y < height; ++y) {
    l_uint32* line = data + static_cast<std::ptrdiff_t>(y) * wpl;
    for (int x = 0; x < width; ++x) {
      l_uint32 px = 0;
      composeRGBPixel(Sample(*channel[0], x, y, offset[0], channels, false),
                      Sample(*channel[1], x, y, offset[1], channels, false),
                      Sample(*channel[2], x, y, offset[2], channels, false), &px);
      line[x] = px;
    }
  }
  return TDibGraphic(pix.release());
}

// The threads of this process.
std::set<long> TaskIds() {
  std::set<long> ids;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (const dirent* e = readdir(dir))
      if (e->d_name[0] != '.') ids.insert(std::strtol(e->d_name, nullptr, 10));
    closedir(dir);
  }
  return ids;
}

// Backends built on SANE's reader threads cancel that thread asynchronously when a page ends or
// the scan is cancelled, even while it is still freeing its memory on the way out; a thread
// cancelled inside malloc or free leaves the allocator locked and the program hangs later.
// So before the call that ends a page, wait until the threads that started with the page have
// ended by themselves (a reader still blocked writing its pipe is safe to cancel: the wait is
// bounded).
void LetReaderSettle(const std::set<long>& aTasksBefore) {
  // Polls every 2 ms for at most 500 ms. Only threads that are missing from the snapshot taken
  // before the frame count as started.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  for (;;) {
    const std::set<long> now = TaskIds();
    const bool started = std::any_of(now.begin(), now.end(), [&](long t) { return !aTasksBefore.count(t); });
    if (!started || std::chrono::steady_clock::now() > deadline) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Reads one frame up to EOF. Returns the status that ended it (SANE_STATUS_EOF when complete).
// aTasksBefore: the threads of the process before the frame was started.
SANE_Status ReadFrame(SANE_Handle aHandle, TFrame& aFrame, const std::atomic<bool>& aStop,
                      const std::set<long>& aTasksBefore) {
  SANE_Status st = sane_get_parameters(aHandle, &aFrame.Params);
  if (st != SANE_STATUS_GOOD) return st;
  const SANE_Parameters& p = aFrame.Params;
  // Upper bound for the frame's bytes: the largest page we accept, at the device's line length.
  const std::int64_t maxLines = p.pixels_per_line > 0 ? MaxImagePixels / p.pixels_per_line + 1 : 1;
  const std::int64_t maxBytes = std::max<std::int64_t>(p.bytes_per_line, 0) * maxLines;
  // Space is reserved only when the device states a positive line count within the bound; SANE
  // reports -1 lines when the length is unknown.
  if (p.lines > 0 && p.bytes_per_line > 0 && static_cast<std::int64_t>(p.lines) <= maxLines)
    aFrame.Data.reserve(static_cast<std::size_t>(p.lines) * p.bytes_per_line);
  // expected stays 0 for an unknown length; then no settling happens before the final read.
  const std::size_t expected =
      p.lines > 0 && p.bytes_per_line > 0 ? static_cast<std::size_t>(p.lines) * p.bytes_per_line : 0;
  bool settled = false;
  std::vector<unsigned char> buf(64 * 1024);
  for (;;) {
    // A stop is noticed only between reads. The worker calls sane_cancel itself after leaving its
    // loop.
    if (aStop) return SANE_STATUS_CANCELLED;
    // Once all expected bytes are in, the next sane_read should return EOF. That is when the
    // backend cancels its reader thread, so the new threads are waited for first.
    if (expected && !settled && aFrame.Data.size() >= expected) {
      LetReaderSettle(aTasksBefore);  // the next read ends the frame
      settled = true;
    }
    SANE_Int len = 0;
    st = sane_read(aHandle, buf.data(), static_cast<SANE_Int>(buf.size()), &len);
    if (st != SANE_STATUS_GOOD) return st;
    if (len > 0) {
      // A frame larger than the largest accepted page stops with SANE_STATUS_NO_MEM, which
      // WorkerLoop reports as a device error.
      if (static_cast<std::int64_t>(aFrame.Data.size()) + len > maxBytes) return SANE_STATUS_NO_MEM;
      aFrame.Data.insert(aFrame.Data.end(), buf.data(), buf.data() + len);
    }
  }
}

}  // namespace

// The "Input" setting is compared against this text: vendor and model joined by a space, or
// whichever of them is present.
QString TSaneSource::ProductName() const {
  if (Vendor.isEmpty()) return Model;
  if (Model.isEmpty()) return Vendor;
  return Vendor + QLatin1Char(' ') + Model;
}

// Case-insensitive substring match, so "ADF Front" and "Automatic Document Feeder" both count as
// feeders.
bool IsFeederSource(const QString& aSource) {
  const QString s = aSource.toLower();
  return s.contains(QLatin1String("adf")) || s.contains(QLatin1String("feeder")) ||
         s.contains(QLatin1String("automatic document"));
}

// The options of the open device.
class TSaneScanner::TOpenDevice : public TScanDevice {
 public:
  TOpenDevice(SANE_Handle aHandle, QString aProduct, QString aName)
      : FHandle(aHandle), FProduct(std::move(aProduct)), FName(std::move(aName)) {}

  QString ProductName() const override { return FProduct; }
  QString DeviceName() const override { return FName; }

  // Option 0 holds the option count, so the list starts at 1. A group entry sets the group name
  // for the options that follow it.
  std::vector<TScanOption> Options() override {
    std::vector<TScanOption> out;
    QString group;
    const int count = OptionCount();
    for (int n = 1; n < count; ++n) {
      const SANE_Option_Descriptor* d = sane_get_option_descriptor(FHandle, n);
      if (!d) continue;
      TScanOption o;
      o.Index = n;
      o.Name = FromSane(d->name);
      o.Title = FromSane(d->title);
      o.Description = FromSane(d->desc);
      if (d->type == SANE_TYPE_GROUP) {
        group = o.Title;
        o.Kind = TScanOption::okGroup;
        o.Group = group;
        out.push_back(o);
        continue;
      }
      o.Group = group;
      o.Unit = UnitText(d->unit);
      o.Active = SANE_OPTION_IS_ACTIVE(d->cap);
      o.Settable = SANE_OPTION_IS_SETTABLE(d->cap);
      o.Advanced = d->cap & SANE_CAP_ADVANCED;
      switch (d->type) {
        case SANE_TYPE_BOOL: o.Kind = TScanOption::okBool; break;
        case SANE_TYPE_INT: o.Kind = TScanOption::okInt; break;
        case SANE_TYPE_FIXED: o.Kind = TScanOption::okFixed; break;
        case SANE_TYPE_STRING: o.Kind = TScanOption::okString; break;
        default: o.Kind = TScanOption::okButton; break;
      }
      if (o.Kind == TScanOption::okInt || o.Kind == TScanOption::okFixed || o.Kind == TScanOption::okBool)
        o.Count = std::max<int>(1, d->size / static_cast<int>(sizeof(SANE_Word)));
      auto num = [&](SANE_Word w) { return o.Kind == TScanOption::okFixed ? SANE_UNFIX(w) : double(w); };
      if (d->constraint_type == SANE_CONSTRAINT_RANGE && d->constraint.range) {
        o.Constraint = TScanOption::ocRange;
        o.Min = num(d->constraint.range->min);
        o.Max = num(d->constraint.range->max);
        o.Quant = num(d->constraint.range->quant);
      } else if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST && d->constraint.word_list) {
        o.Constraint = TScanOption::ocWordList;
        // The first word of a SANE word list is the number of entries that follow.
        for (int i = 1; i <= d->constraint.word_list[0]; ++i) o.Words.append(num(d->constraint.word_list[i]));
      } else if (d->constraint_type == SANE_CONSTRAINT_STRING_LIST && d->constraint.string_list) {
        o.Constraint = TScanOption::ocStringList;
        for (const SANE_String_Const* s = d->constraint.string_list; *s; ++s) o.Strings.append(FromSane(*s));
      }
      // Values are read only for active, readable, single-value options; the rest keep an invalid
      // Value, which RunBatch then does not remember.
      if (o.Active && (d->cap & SANE_CAP_SOFT_DETECT) && o.Count == 1 && d->size > 0 &&
          o.Kind != TScanOption::okButton) {
        // The extra zero byte keeps a string value NUL-terminated.
        std::vector<char> buf(static_cast<std::size_t>(d->size) + 1, 0);
        if (sane_control_option(FHandle, n, SANE_ACTION_GET_VALUE, buf.data(), nullptr) == SANE_STATUS_GOOD) {
          SANE_Word w;
          std::memcpy(&w, buf.data(), std::min<std::size_t>(sizeof w, buf.size()));
          switch (o.Kind) {
            case TScanOption::okBool: o.Value = w != SANE_FALSE; break;
            case TScanOption::okInt: o.Value = static_cast<int>(w); break;
            case TScanOption::okFixed: o.Value = SANE_UNFIX(w); break;
            case TScanOption::okString: o.Value = QString::fromUtf8(buf.data()); break;
            default: break;
          }
        }
      }
      out.push_back(o);
    }
    return out;
  }

  TOptionSetResult SetOption(const QString& aName, const QVariant& aValue) override {
    TOptionSetResult r;
    const int count = OptionCount();
    for (int n = 1; n < count; ++n) {
      const SANE_Option_Descriptor* d = sane_get_option_descriptor(FHandle, n);
      if (!d || d->type == SANE_TYPE_GROUP || FromSane(d->name) != aName) continue;
      if (!SANE_OPTION_IS_ACTIVE(d->cap) || !SANE_OPTION_IS_SETTABLE(d->cap)) {
        r.Message = QStringLiteral("Option \"%1\" cannot be set now").arg(aName);
        return r;
      }
      // The buffer holds at least one word plus one byte, so the memcpy calls below stay inside
      // it.
      std::vector<char> buf(static_cast<std::size_t>(std::max<SANE_Int>(d->size, sizeof(SANE_Word))) + 1, 0);
      void* value = buf.data();
      SANE_Word w = 0;
      switch (d->type) {
        case SANE_TYPE_BOOL: w = aValue.toBool() ? SANE_TRUE : SANE_FALSE; break;
        // Integer options are rounded, so 299.6 becomes 300.
        case SANE_TYPE_INT: w = static_cast<SANE_Word>(std::lround(aValue.toDouble())); break;
        case SANE_TYPE_FIXED: w = SANE_FIX(aValue.toDouble()); break;
        case SANE_TYPE_STRING: {
          const QByteArray text = aValue.toString().toUtf8();
          // The text must leave room for its terminating NUL: with size 8, at most 7 bytes are
          // accepted.
          if (d->size <= 0 || text.size() >= d->size) {
            r.Message = QStringLiteral("Value too long for option \"%1\"").arg(aName);
            return r;
          }
          std::memcpy(buf.data(), text.constData(), static_cast<std::size_t>(text.size()));
          break;
        }
        case SANE_TYPE_BUTTON: value = nullptr; break;
        default: break;
      }
      // Only single-word numeric options can be set; array options are refused with a message.
      if (d->type == SANE_TYPE_BOOL || d->type == SANE_TYPE_INT || d->type == SANE_TYPE_FIXED) {
        if (d->size != static_cast<SANE_Int>(sizeof(SANE_Word))) {
          r.Message = QStringLiteral("Option \"%1\" holds several values").arg(aName);
          return r;
        }
        std::memcpy(buf.data(), &w, sizeof w);
      }
      SANE_Int info = 0;
      // info reports whether the backend changed other options or adjusted the value.
      const SANE_Status st = sane_control_option(FHandle, n, SANE_ACTION_SET_VALUE, value, &info);
      r.Ok = st == SANE_STATUS_GOOD;
      r.ReloadOptions = info & SANE_INFO_RELOAD_OPTIONS;
      r.Inexact = info & SANE_INFO_INEXACT;
      if (!r.Ok) r.Message = StatusText(st);
      return r;
    }
    r.Message = QStringLiteral("The scanner has no option \"%1\"").arg(aName);
    return r;
  }

 private:
  // Returns 0 when the count cannot be read, so the option loops do nothing.
  int OptionCount() {
    SANE_Int count = 0;
    if (sane_control_option(FHandle, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD) return 0;
    return count;
  }

  SANE_Handle FHandle;
  QString FProduct;
  QString FName;
};

// A page waiting on the main thread, and the answer the worker waits for.
struct TSaneScanner::TPageHandOff {
  TDibGraphic Page;
  bool Pending = false;  // handed to the main thread, not yet answered
  bool Cancel = false;
};

TSaneScanner::TSaneScanner(QObject* aParent) : QObject(aParent) {}

// Waits up to three seconds for the worker to finish on its own. It calls sane_cancel only if the
// worker has not finished, then joins it and closes the device and library.
TSaneScanner::~TSaneScanner() {
  if (FWorker.joinable()) {
    // The worker stops between two reads. Only a device that does not answer at all is
    // cancelled from here, since cancelling during a read races the backend's own threads.
    std::unique_lock lock(FLock);
    FStop = true;
    FWake.notify_all();
    if (!FWake.wait_for(lock, std::chrono::seconds(3), [this] { return FWorkerDone; }) && FHandle)
      sane_cancel(static_cast<SANE_Handle>(FHandle));
    lock.unlock();
    FWorker.join();
  }
  FDevice.reset();
  if (FHandle) sane_close(static_cast<SANE_Handle>(FHandle));
  FHandle = nullptr;
  if (FLibraryLoaded) sane_exit();
}

// Clearing FEnumerated makes the next source query list the devices again under the new
// connection.
bool TSaneScanner::LoadLibrary() {
  if (FLibraryLoaded) return true;
  SANE_Int version = 0;
  const SANE_Status st = sane_init(&version, nullptr);
  FLibraryLoaded = st == SANE_STATUS_GOOD;
  if (!FLibraryLoaded) Log(QStringLiteral("ScannerInit: ") + StatusText(st));
  FEnumerated = false;
  return FLibraryLoaded;
}

// FEnumerated is set first, so a failed listing is not retried until LoadLibrary or
// ResetConnection clears it.
void TSaneScanner::EnumerateSources() {
  if (FEnumerated) return;
  FEnumerated = true;
  FSources.clear();
  if (!FLibraryLoaded) return;
  const SANE_Device** list = nullptr;
  // SANE_FALSE asks for network devices as well as local ones.
  const SANE_Status st = sane_get_devices(&list, SANE_FALSE);
  if (st != SANE_STATUS_GOOD || !list) {
    Log(QStringLiteral("ScannerList: ") + StatusText(st));
    return;
  }
  for (const SANE_Device** d = list; *d; ++d) {
    TSaneSource s;
    s.Name = FromSane((*d)->name);
    s.Vendor = FromSane((*d)->vendor);
    s.Model = FromSane((*d)->model);
    s.Type = FromSane((*d)->type);
    FSources.push_back(std::move(s));
  }
}

int TSaneScanner::SourceCount() {
  EnumerateSources();
  return static_cast<int>(FSources.size());
}

TSaneSource& TSaneScanner::Source(int aIndex) {
  EnumerateSources();
  if (aIndex < 0 || aIndex >= static_cast<int>(FSources.size()))
    throw std::out_of_range("Scanner source index " + std::to_string(aIndex) + " out of range");
  return FSources[static_cast<std::size_t>(aIndex)];
}

QStringList TSaneScanner::SourceList() {
  QStringList out;
  for (int i = 0; i < SourceCount(); ++i) out.append(FSources[static_cast<std::size_t>(i)].ProductName());
  return out;
}

// The selection cannot change while a batch runs or a device is open.
void TSaneScanner::SetSelectedSourceIndex(int aIndex) {
  if (FEnabled || FHandle) return;
  FSelected = aIndex;
}

TSaneSource* TSaneScanner::SelectedSource() {
  EnumerateSources();
  if (FSelected < 0 || FSelected >= static_cast<int>(FSources.size())) return nullptr;
  return &FSources[static_cast<std::size_t>(FSelected)];
}

// Closing is refused while a batch runs; opening does nothing when a device is already open or no
// source is selected.
void TSaneScanner::SetLoaded(bool aLoaded) {
  if (!aLoaded) {
    if (FEnabled || !FHandle) return;
    FDevice.reset();
    sane_close(static_cast<SANE_Handle>(FHandle));
    FHandle = nullptr;
    return;
  }
  if (FHandle) return;
  TSaneSource* src = SelectedSource();
  if (!src) return;
  SANE_Handle h = nullptr;
  const SANE_Status st = sane_open(src->Name.toUtf8().constData(), &h);
  if (st != SANE_STATUS_GOOD || !h) {
    Log(QStringLiteral("ScannerOpen: %1: %2").arg(src->ProductName(), StatusText(st)));
    return;
  }
  FHandle = h;
  FOpenProduct = src->ProductName();
  FDevice = std::make_unique<TOpenDevice>(h, FOpenProduct, src->Name);

  // Remembered choices: scan area and mode first, the rest in the device's own order.
  auto remembered = FChoices.Get(FOpenProduct);
  if (!remembered.empty()) {
    std::vector<TScanOption> opts = FDevice->Options();
    auto deviceOrder = [&](const QString& aName) {
      for (const TScanOption& o : opts)
        if (o.Name == aName) return o.Index;
      return 1 << 30;
    };
    std::stable_sort(remembered.begin(), remembered.end(), [&](const auto& a, const auto& b) {
      const int ra = ChoiceApplyRank(a.first), rb = ChoiceApplyRank(b.first);
      if (ra != rb) return ra < rb;
      return deviceOrder(a.first) < deviceOrder(b.first);
    });
    for (const auto& [name, value] : remembered) {
      const TOptionSetResult r = FDevice->SetOption(name, value);
      // A choice that cannot be set is only logged; opening goes on.
      if (!r.Ok) Log(QStringLiteral("ScannerOption: %1 %2: %3").arg(FOpenProduct, name, r.Message));
    }
  }
}

// Picks the first "source" value whose feeder test matches. For {"Flatbed", "ADF Front"} and
// aAutoFeed true, that is "ADF Front"; if no value matches, the result is crUnsupported.
TCapabilityRet TSaneScanner::SetAutoFeed(bool aAutoFeed) {
  if (!FHandle || FEnabled) return crInvalidState;
  for (const TScanOption& o : FDevice->Options()) {
    if (o.Name != QLatin1String("source") || o.Kind != TScanOption::okString) continue;
    if (!o.IsChoice()) return crUnsupported;
    QString want;
    for (const QString& s : o.Strings) {
      if (IsFeederSource(s) == aAutoFeed) {
        want = s;
        break;
      }
    }
    if (want.isEmpty()) return crUnsupported;
    return FDevice->SetOption(o.Name, want).Ok ? crSuccess : crFailure;
  }
  return crUnsupported;
}

// Disabling only requests a stop; FEnabled is cleared later by FinishBatch.
void TSaneScanner::SetEnabled(bool aEnabled) {
  if (!aEnabled) {
    if (!FEnabled) return;
    // The worker notices between two reads and cancels the scan itself.
    std::lock_guard lock(FLock);
    FStop = true;
    FWake.notify_all();
    return;
  }
  if (FEnabled || !FHandle) return;
  FEnabled = true;
  FStop = false;
  // The dialog or the first page comes from the event loop; the caller goes on at once.
  QMetaObject::invokeMethod(this, &TSaneScanner::RunBatch, Qt::QueuedConnection);
}

void TSaneScanner::RunBatch() {
  if (!FEnabled || !FHandle) return;
  if (FStop) {
    FinishBatch({TBatchEnd::brCancelled, 0, FOpenProduct, {}});
    return;
  }
  TSaneSource* src = SelectedSource();
  // With ShowUI set, the dialog runs first, and cancelling it ends the batch without scanning.
  if (src && src->ShowUI && FDialog) {
    if (!FDialog->Execute(*FDevice)) {
      FinishBatch({TBatchEnd::brCancelled, 0, FOpenProduct, {}});
      return;
    }
    // Keep the dialog's choices for the next batch on this device.
    std::vector<std::pair<QString, QVariant>> values;
    for (const TScanOption& o : FDevice->Options())
      if (o.IsChoice() && o.Value.isValid()) values.emplace_back(o.Name, o.Value);
    QString error;
    if (!FChoices.Put(FOpenProduct, values, &error))
      Log(QStringLiteral("ScannerChoices: %1: %2").arg(FChoices.FileName(), error));
    // The dialog runs the event loop, so a stop may have arrived while it was open.
    if (FStop) {
      FinishBatch({TBatchEnd::brCancelled, 0, FOpenProduct, {}});
      return;
    }
  }
  bool feeder = false;
  // A feeder source makes the worker keep scanning pages until the feeder is empty; otherwise it
  // stops after one page.
  for (const TScanOption& o : FDevice->Options())
    if (o.Name == QLatin1String("source") && o.Active) feeder = IsFeederSource(o.Value.toString());
  {
    std::lock_guard lock(FLock);
    // FWorkerDone is cleared before the thread starts so that the destructor's wait sees a running
    // worker.
    FHandOff = std::make_unique<TPageHandOff>();
    FWorkerDone = false;
  }
  FWorker = std::thread([this, feeder] { WorkerLoop(feeder); });
}

void TSaneScanner::WorkerLoop(bool aFeeder) {
  const SANE_Handle h = static_cast<SANE_Handle>(FHandle);
  TBatchEnd end;
  end.Product = FOpenProduct;
  std::set<long> tasks = TaskIds();
  for (;;) {
    if (FStop) {
      end.Reason = TBatchEnd::brCancelled;
      break;
    }
    // The thread snapshot is taken before each sane_start, so LetReaderSettle waits only for
    // reader threads started for this frame.
    tasks = TaskIds();
    SANE_Status st = sane_start(h);
    // No document at the start ends the batch: it counts as an empty feeder if no page was saved,
    // otherwise as done.
    if (st == SANE_STATUS_NO_DOCS) {
      end.Reason = end.Pages == 0 ? TBatchEnd::brFeederEmpty : TBatchEnd::brDone;
      break;
    }
    std::vector<TFrame> frames;
    // Multi-frame pages call sane_start again for each frame until the device marks the last
    // frame.
    while (st == SANE_STATUS_GOOD) {
      frames.emplace_back();
      st = ReadFrame(h, frames.back(), FStop, tasks);
      if (st != SANE_STATUS_EOF) break;
      if (frames.back().Params.last_frame) break;
      tasks = TaskIds();
      st = sane_start(h);
    }
    if (st != SANE_STATUS_EOF) {
      if (st == SANE_STATUS_CANCELLED || FStop) {
        end.Reason = TBatchEnd::brCancelled;
      } else if (st == SANE_STATUS_NO_DOCS && frames.size() == 1 && frames.front().Data.empty()) {
        // Some feeders tell at the first read that no sheet came in.
        end.Reason = end.Pages == 0 ? TBatchEnd::brFeederEmpty : TBatchEnd::brDone;
      } else {
        end.Reason = TBatchEnd::brDeviceError;
        end.Message = StatusText(st);
      }
      break;
    }
    TDibGraphic page;
    try {
      page = AssemblePage(frames);
    } catch (const std::exception& e) {
      end.Reason = TBatchEnd::brBadPage;
      end.Message = QString::fromStdString(e.what());
      break;
    }
    frames.clear();

    // Hand the page to the main thread and wait for its answer.
    const int index = end.Pages;
    {
      std::unique_lock lock(FLock);
      FHandOff->Page = std::move(page);
      FHandOff->Pending = true;
      FHandOff->Cancel = false;
    }
    QMetaObject::invokeMethod(this, [this, index] { DeliverPage(index); }, Qt::QueuedConnection);
    bool cancel = false;
    {
      std::unique_lock lock(FLock);
      // The worker sleeps until DeliverPage answers or a stop is requested.
      FWake.wait(lock, [this] { return !FHandOff->Pending || FStop; });
      if (FHandOff->Pending) {  // stopped before the page was taken
        end.Reason = TBatchEnd::brStopped;
        break;
      }
      cancel = FHandOff->Cancel;
    }
    if (cancel) {
      end.Reason = TBatchEnd::brCancelled;
      break;
    }
    ++end.Pages;
    // A flatbed scan ends after its one page.
    if (!aFeeder) {
      end.Reason = TBatchEnd::brDone;
      break;
    }
  }
  // Ends the batch on the device (also after the feeder ran empty).
  if (end.Reason != TBatchEnd::brDone && end.Reason != TBatchEnd::brFeederEmpty) LetReaderSettle(tasks);
  sane_cancel(h);
  {
    std::lock_guard lock(FLock);
    FWorkerDone = true;
    FWake.notify_all();
  }
  // A stop requested during the last page is reported as stopped rather than done.
  if (FStop && end.Reason == TBatchEnd::brDone) end.Reason = TBatchEnd::brStopped;
  QMetaObject::invokeMethod(this, [this, end] { FinishBatch(end); }, Qt::QueuedConnection);
}

void TSaneScanner::DeliverPage(int aIndex) {
  TDibGraphic page;
  {
    std::lock_guard lock(FLock);
    // Nothing happens if the batch has already finished or the page has already been taken.
    if (!FHandOff || !FHandOff->Pending) return;
    page = std::move(FHandOff->Page);
  }
  bool cancel = false;
  if (OnAcquire) {
    try {
      OnAcquire(*this, aIndex, page, cancel);
    } catch (const std::exception& e) {
      Log(QStringLiteral("ScannerPage: ") + QString::fromStdString(e.what()));
      // An exception from the callback is logged and cancels the batch instead of reaching the
      // event loop.
      cancel = true;
    }
  }
  // A message box inside OnAcquire runs the event loop: the batch may have been stopped and
  // finished meanwhile.
  std::lock_guard lock(FLock);
  if (!FHandOff) return;
  FHandOff->Cancel = cancel;
  FHandOff->Pending = false;
  FWake.notify_all();
}

// Joins the worker, drops the hand-off and logs ends other than done or cancelled. Then it reopens
// the SANE library, so the next batch has to open the device again with SetLoaded.
void TSaneScanner::FinishBatch(TBatchEnd aEnd) {
  if (FWorker.joinable()) FWorker.join();
  {
    std::lock_guard lock(FLock);
    FHandOff.reset();
  }
  if (aEnd.Reason != TBatchEnd::brDone && aEnd.Reason != TBatchEnd::brCancelled)
    Log(QStringLiteral("ScanEnd: %1: %2 pages, %3").arg(aEnd.Product).arg(aEnd.Pages).arg(aEnd.Message));
  ResetConnection();
  FEnabled = false;
  FStop = false;
  emit BatchEnded(aEnd);
}

void TSaneScanner::ResetConnection() {
  FDevice.reset();
  if (FHandle) sane_close(static_cast<SANE_Handle>(FHandle));
  FHandle = nullptr;
  // A fresh SANE connection finds devices plugged in since, and forgets those unplugged.
  if (FLibraryLoaded) sane_exit();
  FLibraryLoaded = false;
  FSources.clear();
  FEnumerated = false;
  // FSelected keeps its index, which now refers to the newly enumerated device list.
  LoadLibrary();
}
