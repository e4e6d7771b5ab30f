#pragma once
// Keeps FFTW's plans from one run to the next. Planning one transform size
// costs several transforms' time and FFTW plans one size at a time, so a
// render that meets a hundred new sizes would spend a second planning. The
// planner's wisdom is kept in the user's cache folder: loaded once per
// process when the filter is made, written back (whole, atomically) when the
// filter goes and the process has made new plans. A damaged, foreign or
// oversized file is ignored and planning goes on as without it.
//
// The file starts with kFileHeader: only wisdom this program wrote for the
// plans it makes (FFTW_ESTIMATE, which the same wisdom plans again alike) is
// read back. Wisdom of a measuring planner would make other plans for the
// same sizes, and their rounding would change the pixels.
#include <QString>

namespace TransformPlanStore {

// <cache folder>/Morvane/Vorlen 2/fftwf-wisdom; empty without a cache folder.
QString DefaultPath();

// Reads the file's wisdom into FFTW; the first call for a path does it, later
// ones return what the first returned. False when there is no file, or it is
// not a file of this program holding FFTW wisdom of this FFTW.
bool Load(QString const& path);

// Writes the process's wisdom to path when plans were made since the last
// Load or Save of it. False when writing failed (the old file is then left
// as it was).
bool Save(QString const& path);

// Files larger than this are neither read nor written.
constexpr qint64 kMaximumBytes = 32 * 1024 * 1024;

// The first line of the files this program writes.
constexpr char kFileHeader[] = "Vorlen 2 transform plans (FFTW_ESTIMATE)\n";

} // namespace TransformPlanStore
