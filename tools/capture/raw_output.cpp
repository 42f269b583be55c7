// --raw DIR: the frames exactly as --out pipes them to ffmpeg in
// DIR/video.raw.zst, compressed by zstd (a whole demo's frames are 55 GB at
// the party preset and 330 GB at the online one; compressed, a few), the
// sound in DIR/audio.wav, and DIR/encode.sh, the ffmpeg commands of --out
// with the same settings reading them from zstd through a pipe, as --out's
// read them from kvex-capture: `sh DIR/encode.sh OUT.mp4` makes the video
// that --out makes, with ffmpeg alone (bench/capture_overhead.sh times the
// two). Gathered in DIR.part and renamed to DIR, as --frames is.
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "capture/encoding.h"
#include "capture/ffmpeg_run.h"
#include "capture/output.h"
#include "capture/stop_signals.h"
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

constexpr const char* RAW = "video.raw.zst";

// encode.sh: --out's ffmpeg runs on the files of the folder, the frames
// coming through a pipe; the silent video and the pass statistics removed after.
std::string encodeScript(const CaptureOptions& options, const Layout& layout)
{
  const EncodingFiles files = {"", "@DIR@/x264", "@DIR@/video.mp4", "@DIR@/audio.wav", "@OUT@", "@DIR@/segments.txt"};
  std::string script =
      "#!/bin/sh\n"
      "# kvex-capture --out's encoding of the frames in this folder, by ffmpeg alone.\n"
      "# usage: sh encode.sh OUT.mp4   (made by kvex-capture --raw)\n"
      "set -e\n"
      "d=$(dirname \"$0\")\n"
      // sh has no pipefail: zstd failing stops the script itself, or ffmpeg would encode what came.
      "frames() { zstd -dcqf \"$d/" +
      std::string(RAW) + "\" || { echo \"encode.sh: cannot read $d/" + RAW + "\" >&2; kill $$; }; }\n";
  for (int pass = 0; pass < encodingPasses(options); ++pass) {
    script += "frames | " + command(passArguments(options, layout, pass, files));
  }
  // The whole video as one segment: the same bytes as --out's while it is no longer than a segment.
  script += "printf 'ffconcat version 1.0\\nfile '\\''%s'\\''\\n' \"$(realpath \"$d\")/video.mp4\" >\"$d/segments.txt\"\n";
  script += command(joinArguments(options, files));
  script += "rm -f \"$d/video.mp4\" \"$d/segments.txt\"";
  for (const auto& name : passLogFiles(files.passLog)) script.append(" ").append(shellWord(name));
  script += "\n";
  return script;
}

class RawOutput final : public Output {
public:
  RawOutput(const std::string& dir, const CaptureOptions& options, const Layout& layout)
      : work_(dir, WorkingFolder::Kind::folder), script_(encodeScript(options, layout))
  {
    wav_ = std::make_unique<WavWriter>(work_.add(SOUND), capture::audioSampleRate());
    // Its fastest level on 4 threads: the frames repeat each row several times, and a pass reads them faster than
    // it encodes.
    zstd_ = std::make_unique<FfmpegRun>(std::vector<std::string>{"-q", "-1", "-T4", "-o", work_.add(RAW), "-"}, true,
                                        "zstd");
  }

  // The pipe holds the pages of the frames last handed to it, not copies.
  uint64_t framesHeld(std::size_t frameBytes) const override { return FfmpegRun::framesHeld(frameBytes); }

  void frame(const uint32_t* pixels, int width, int height) override
  {
    if (!zstd_->feed(pixels, static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4))
      zstd_->throwFailure();
  }
  void sound(const std::vector<int16_t>& samples) override { wav_->append(samples); }

  void finish() override
  {
    wav_->close();
    zstd_->endInput();
    if (!zstd_->wait()) zstd_->throwFailure();
    FileObject script(createNewFile(work_.add(SCRIPT)));
    if (!script || std::fputs(script_.c_str(), script.get()) < 0 || std::fclose(script.release()) != 0) {
      failedOn("write", work_.in(SCRIPT));
    }
    work_.renameToFinal();
  }

private:
  static constexpr const char* SOUND = "audio.wav";
  static constexpr const char* SCRIPT = "encode.sh";

  // First made, last gone: what follows writes into it, and is closed or stopped before it goes.
  WorkingFolder work_;
  std::string script_;
  std::unique_ptr<WavWriter> wav_;
  std::unique_ptr<FfmpegRun> zstd_;
};

}  // namespace

std::unique_ptr<Output> openRawOutput(const std::string& dir, const CaptureOptions& options, const Layout& layout)
{
  return std::make_unique<RawOutput>(dir, options, layout);
}
