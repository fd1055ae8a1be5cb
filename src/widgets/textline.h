// One line of text in a box of fixed size: where its baseline stands, so that every script
// the line may hold keeps its ink inside the box, and a path shortened in its middle to a
// width.
// Thread contract: pure functions of a font and a text; any thread (the song line's scroll
// renders on the timer thread).
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QString>

namespace tolvar {

// The baseline of a line of `height` pixels, from the line's top. A font whose ascent and
// descent fit the line stands at its top. A taller font (the CJK faces carry much more
// room above and below their glyphs than the designed rows have) stands by its glyphs'
// ink instead: the tallest of a Japanese line (the note mark, kana, kanji) and the deepest
// of a Latin one (descenders, brackets), centred in the line.
int TextBaseline(const QFont& font, int height);

// The pixel rows those tallest and deepest glyphs span in `font`.
int InkHeight(const QFont& font);

// `path` as it fits `width` pixels in `metrics`: whole when it fits, else its first folder,
// "…" and as many of its last parts as fit ("/home/…/very/long/file.vgz"), else "…" and
// the file name, else cut in the middle of the text.
QString ElidePath(const QString& path, const QFontMetrics& metrics, int width);

}  // namespace tolvar
