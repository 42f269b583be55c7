// --raw DIR: the frames exactly as --out pipes them to ffmpeg in
// DIR/video.raw, the sound in DIR/audio.wav, and DIR/encode.sh, the ffmpeg
// commands of --out with the same settings reading them: `sh DIR/encode.sh
// OUT.mp4` makes the video that --out makes, with ffmpeg alone
// (bench/capture_overhead.sh times the two). Gathered in DIR.part and
// renamed to DIR, as --frames is.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "capture/encoding.h"
#include "capture/output.h"
#include "capture/wav_writer.h"
#include "capture/working_folder.h"
#include "platform/capture/capture.h"
#include "platform/files.h"

namespace {

// A word for sh: in single quotes, with "$d" standing for @DIR@ and "$1" for @OUT@.
std::string shellWord(const std::string& word)
{
  std::string quoted(1, '\'');
  for (std::size_t i = 0; i < word.size();) {
    const bool dir = word.compare(i, 5, "@DIR@") == 0, out = word.compare(i, 5, "@OUT@") == 0;
    if (dir || out) {
      quoted.append(dir ? "'\"$d\"'" : "'\"$1\"'");
      i += 5;
    } else if (word[i] == '\'') {
      quoted.append("'\\''");
      ++i;
    } else {
      quoted.push_back(word[i++]);
    }
  }
  quoted.push_back('\'');
  return quoted;
}

std::string command(const std::vector<std::string>& args)
{
  std::string line = "ffmpeg";
  for (const auto& a : args) line.append(" ").append(shellWord(a));
  line.push_back('\n');
  return line;
}

// encode.sh: --out's ffmpeg runs on the files of the folder, the silent video and the pass statistics removed after.
std::string encodeScript(const CaptureOptions& options, const Layout& layout)
{
  const EncodingFiles files = {"@DIR@/video.raw", "@DIR@/x264", "@DIR@/video.mp4", "@DIR@/audio.wav", "@OUT@"};
  std::string script =
      "#!/bin/sh\n"
      "# kvex-capture --out's encoding of the frames in this folder, by ffmpeg alone.\n"
      "# usage: sh encode.sh OUT.mp4   (made by kvex-capture --raw)\n"
      "set -e\n"
      "d=$(dirname \"$0\")\n";
  for (int pass = 0; pass < encodingPasses(options); ++pass)
    script += command(passArguments(options, layout, pass, files));
  script += command(joinArguments(options, files));
  script += "rm -f \"$d/video.mp4\"";
  for (const auto& name : passLogFiles(files.passLog)) script.append(" ").append(shellWord(name));
  script += "\n";
  return script;
}

// Writes all of the bytes, or throws.
void writeAll(int fd, const void* data, std::size_t size, const std::string& name)
{
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      failedOn("write", name);
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
}

class RawOutput final : public Output {
public:
  RawOutput(const std::string& dir, const CaptureOptions& options, const Layout& layout)
      : work_(dir, WorkingFolder::Kind::folder), script_(encodeScript(options, layout))
  {
    wav_ = std::make_unique<WavWriter>(work_.add(SOUND), capture::audioSampleRate());
    raw_ = open(work_.add(RAW).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (raw_ < 0) failedOn("write", work_.in(RAW));
  }
  ~RawOutput() override
  {
    if (raw_ >= 0) close(raw_);
  }

  void frame(const uint32_t* pixels, int width, int height) override
  {
    writeAll(raw_, pixels, static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, work_.in(RAW));
  }
  void sound(const std::vector<int16_t>& samples) override { wav_->append(samples); }

  void finish() override
  {
    wav_->close();
    const int raw = raw_;
    raw_ = -1;
    if (close(raw) != 0) failedOn("write", work_.in(RAW));
    FileObject script(createNewFile(work_.add(SCRIPT)));
    if (!script || std::fputs(script_.c_str(), script.get()) < 0 || std::fclose(script.release()) != 0) {
      failedOn("write", work_.in(SCRIPT));
    }
    work_.renameToFinal();
  }

private:
  static constexpr const char* RAW = "video.raw";
  static constexpr const char* SOUND = "audio.wav";
  static constexpr const char* SCRIPT = "encode.sh";

  // First made, last gone: what follows writes into it, and is closed before it goes.
  WorkingFolder work_;
  std::string script_;
  std::unique_ptr<WavWriter> wav_;
  int raw_ = -1;
};

}  // namespace

std::unique_ptr<Output> openRawOutput(const std::string& dir, const CaptureOptions& options, const Layout& layout)
{
  return std::make_unique<RawOutput>(dir, options, layout);
}
