#include "preview/document_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>

#include "preview/png_encoder.h"

namespace quill::preview {

namespace {

// The mode a file created now would get: the umask read from /proc rather than set and put
// back, which would race with another thread of a program that draws pages in several.
mode_t creationMode() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0)
      return 0666 & ~static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  }
  return 0644;
}

void configureFonts(cairo_t* cr) {
  // Letters stand where the cells put them: no metrics snapped to whole pixels.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);
}

}  // namespace

// A file being written beside the one it will replace: renamed over it when whole, removed
// when abandoned.
struct DocumentWriter::TemporaryFile {
  std::string target;
  std::string path;
  int fd = -1;
  int error = 0;  // the first failure
  bool made = false;
  bool placed = false;

  explicit TemporaryFile(std::string into) : target(std::move(into)) {
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    path = folder + "." + name + ".XXXXXX";
    fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) {
      error = errno;
      return;
    }
    made = true;
    ::fchmod(fd, creationMode());
  }
  ~TemporaryFile() {
    if (fd >= 0) ::close(fd);
    if (made && !placed) ::unlink(path.c_str());
  }

  static cairo_status_t write(void* closure, const unsigned char* data, unsigned int length) {
    auto* file = static_cast<TemporaryFile*>(closure);
    if (file->error != 0) return CAIRO_STATUS_WRITE_ERROR;
    while (length > 0) {
      const ssize_t n = ::write(file->fd, data, length);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        file->error = n < 0 ? errno : ENOSPC;
        return CAIRO_STATUS_WRITE_ERROR;
      }
      data += n;
      length -= static_cast<unsigned int>(n);
    }
    return CAIRO_STATUS_SUCCESS;
  }

  // Ends the writing, so that a document of many files holds no descriptor a page; the error
  // number when the file is not whole.
  int close() {
    if (fd >= 0) {
      const int fdToClose = fd;
      fd = -1;
      if (::close(fdToClose) != 0 && errno != EINTR && error == 0) error = errno;
    }
    return error;
  }

  // Puts the file, closed and whole, in place of the target; the error number when it cannot.
  int place() {
    if (close() != 0) return error;
    if (::rename(path.c_str(), target.c_str()) != 0) {
      error = errno;
      return error;
    }
    placed = true;
    return 0;
  }
};

DocumentWriter::DocumentWriter(FontBook& fonts, Format format, std::string path,
                               DocumentOptions options)
    : fonts_(fonts), painter_(fonts), format_(format), path_(std::move(path)), options_(options) {
  if (options_.dpi <= 0) options_.dpi = kDefaultPngDpi;
  if (format_ != Format::Pdf) return;
  pdfFile_ = std::make_unique<TemporaryFile>(path_);
  if (pdfFile_->fd < 0) {
    fail(pdfFile_->error, path_);
    return;
  }
  pdf_ = std::make_unique<PdfWriter>(
      fonts_,
      [file = pdfFile_.get()](std::string_view bytes) {
        return TemporaryFile::write(file, reinterpret_cast<const unsigned char*>(bytes.data()),
                                    static_cast<unsigned int>(bytes.size())) ==
               CAIRO_STATUS_SUCCESS;
      },
      options_.top);
}

// An unfinished PDF's temporary file goes with it: nothing reaches the target.
DocumentWriter::~DocumentWriter() = default;

bool DocumentWriter::fail(int error, const std::string& what) {
  if (!failure_) {
    failure_ = WriteFailure{error, what + ": " + std::strerror(error != 0 ? error : EIO)};
  }
  return false;
}

bool DocumentWriter::stopRequested() {
  // Once the document is in place, a stop has nothing left to give up.
  if (!stopped_ && !finished_ && options_.stopped && options_.stopped()) stopped_ = true;
  return stopped_;
}

bool DocumentWriter::addPage(const escp::Page& page) {
  if (failure_ || finished_ || stopRequested()) return false;
  ++pages_;
  if (format_ == Format::Png) {
    if (pages_ < options_.firstPageToWrite) return true;
    return writePng(page);
  }
  if (!pdf_->addPage(page)) return fail(pdfFile_->error, path_);
  return true;
}

bool DocumentWriter::writePng(const escp::Page& page) {
  const double scale = static_cast<double>(options_.dpi) / escp::kUnitsPerInch;
  const int width = std::max(
      1, static_cast<int>(std::lround((page.width > 0 ? page.width : kDefaultPaperWidth) * scale)));
  const int height = std::max(
      1,
      static_cast<int>(std::lround((page.length > 0 ? page.length : kDefaultPaperLength) * scale)));
  const std::string file = previewPagePath(path_, pages_);
  // The ink alone, as cairo's alpha: the paper is what is left at 0.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
  cairo_t* cr = cairo_create(surface);
  configureFonts(cr);
  cairo_scale(cr, scale, scale);
  cairo_translate(cr, 0, options_.top);
  painter_.paint(cr, page);
  cairo_destroy(cr);
  bool written = false;
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    fail(ENOMEM, file + " (" + cairo_status_to_string(cairo_surface_status(surface)) + ")");
  } else {
    auto out = std::make_unique<TemporaryFile>(file);
    if (out->fd < 0) {
      fail(out->error, file);
    } else {
      cairo_surface_flush(surface);
      TemporaryFile* into = out.get();
      writeInkPng(cairo_image_surface_get_data(surface), width, height,
                  cairo_image_surface_get_stride(surface), options_.dpi,
                  [into](std::string_view bytes) {
                    return TemporaryFile::write(
                               into, reinterpret_cast<const unsigned char*>(bytes.data()),
                               static_cast<unsigned int>(bytes.size())) == CAIRO_STATUS_SUCCESS;
                  });
      const int error = out->close();
      written = error == 0 || fail(error, file);
      if (written) pngPages_.push_back(std::move(out));
    }
  }
  cairo_surface_destroy(surface);
  return written;
}

// The pages go into place only once all are drawn, in a burst: first the old pages past the
// first one drawn now, from the last down, then the new from the first up. Whoever reads the
// folder meanwhile sees pages of one document only, without a gap in their numbers: those of
// the old one going, then those of the new one coming.
bool DocumentWriter::placePngPages() {
  if (!removePngPagesPast(std::min(pages_, options_.firstPageToWrite))) return false;
  for (const std::unique_ptr<TemporaryFile>& page : pngPages_) {
    if (const int error = page->place(); error != 0) return fail(error, page->target);
  }
  pngPages_.clear();
  return true;
}

// Only regular files of exactly a page's name: whatever else stands in the folder is not ours.
bool DocumentWriter::removePngPagesPast(int last) {
  const std::string folder = previewFolderOf(path_);
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return fail(errno, folder);
  std::vector<std::pair<int, std::string>> old;
  while (const dirent* entry = ::readdir(listing)) {
    const std::optional<int> page = previewPageNumber(path_, entry->d_name);
    struct stat info {};
    if (page && *page > last &&
        ::fstatat(::dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(info.st_mode)) {
      old.emplace_back(*page, entry->d_name);
    }
  }
  std::sort(old.begin(), old.end(), std::greater<>());
  for (const auto& [page, name] : old) {
    if (::unlinkat(::dirfd(listing), name.c_str(), 0) != 0 && errno != ENOENT) {
      const int error = errno;
      ::closedir(listing);
      return fail(error, previewPagePath(path_, page));
    }
  }
  ::closedir(listing);
  return true;
}

bool DocumentWriter::finish() {
  if (failure_ || stopRequested()) return false;
  if (finished_) return true;
  if (pages_ == 0 && !addPage(escp::Page{})) return false;
  if (format_ == Format::Pdf && !pdf_->finish()) return fail(pdfFile_->error, path_);
  // The last moment a stop leaves the old document as it was.
  if (stopRequested()) return false;
  finished_ = true;
  if (format_ == Format::Png) return placePngPages();
  const int error = pdfFile_->place();
  if (error != 0) return fail(error, path_);
  return true;
}

}  // namespace quill::preview
