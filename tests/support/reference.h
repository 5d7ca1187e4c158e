// Reference pictures and sound digests of whole-program runs. A reference
// lives beside the test that checks it, in the source tree: a PNG picture per
// kept frame and a one-line text file per sound digest. A test compares what
// its run showed and played with them; a picture that differs writes a
// difference picture (reference | this run | changed pixels in red) into the
// build folder. With VEXO_REGEN_REFERENCES=1 in the environment the run's own
// pictures and digests are written as the new references instead (see
// tools/regen-references): only ever on purpose, and looked at before commit.
#pragma once
#include <string>
#include <vector>

#include "frontend/types.h"

struct Picture {
  s32 width = 0, height = 0;
  std::vector<u32> pixels;   // 0xRRGGBB, row by row
  bool operator==(const Picture &other) const = default;
};

// The test host's last presented surface (32 bits a pixel) as a picture.
Picture surface_picture();

// PNG files: palette images where 256 colours suffice, 8-bit RGB otherwise.
std::vector<u8> png_encode(const Picture &picture);
// Decodes 8-bit RGB, RGBA, grey and palette PNGs (not interlaced); false on
// anything malformed, without reading past the data.
bool png_decode(const std::vector<u8> &file, Picture &picture);

// FNV-1a over the 16-bit samples (low byte first), from sample index `from` on.
u64 samples_digest(const std::vector<s16> &samples, size_t from = 0);

bool regenerating_references();

// Compares `got` with <folder>/<name>.png, `folder` relative to the source
// tree. Returns an empty text when they match (or the reference was just
// regenerated), else what differs and where the difference picture is.
std::string check_reference_picture(const std::string &folder, const std::string &name, const Picture &got);
// The same for a digest kept as <folder>/<name>.digest.
std::string check_reference_digest(const std::string &folder, const std::string &name, u64 digest);

// The kept frames of one program's run: feed it every frame number from the
// test host's on_frame hook (the surface then holds the picture presented
// after that many frames), then check the pictures, as <name>-fNNNN.png, and
// the run's sound, as <name>-sound.digest; a program that plays sound must
// not be silent, whatever its digest says. Returns the failures, one a line.
struct ReferenceFrames {
  std::string folder, name;
  std::vector<s32> frames;
  bool plays_sound = true;
  std::vector<std::pair<s32, Picture>> kept = {};
  void on_frame(s32 frame);
  std::string check(const std::vector<s16> &samples) const;
};
