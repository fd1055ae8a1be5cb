// The pictures a theme replaces under the drawn displays (digit strip, level strip, the
// panel's background picture) and the flag that holds drawing while a theme swaps them.
// Thread contract: setters run on the GUI thread; getters on any thread. A picture is
// swapped whole under a small lock, and a drawing step keeps the reference it took for
// its whole length, so a swap never frees a picture that is being read.
#pragma once

#include <QImage>
#include <QRect>
#include <atomic>
#include <memory>
#include <mutex>

namespace tolvar {

using SharedImage = std::shared_ptr<const QImage>;

class DisplayBitmaps {
public:
    // Pictures are kept as ARGB32 premultiplied, the format the back buffers use, so a
    // drawing step copies rows without conversion. A null image means "no picture".
    void SetDigitStrip(const QImage& strip);
    void SetLevelStrip(const QImage& strip);
    void SetBackground(const QImage& picture);  // backdrop; null: the built-in look

    SharedImage DigitStrip() const;
    SharedImage LevelStrip() const;
    SharedImage Background() const;  // nullptr when there is no background picture

    // Set while a theme replaces the pictures: the digits and the meter draw nothing.
    std::atomic<bool> ThemeLoading{false};

    static SharedImage Prepare(const QImage& image);

private:
    mutable std::mutex mutex_;
    SharedImage digits_;
    SharedImage level_;
    SharedImage background_;
};

// Copies a rectangle between two ARGB32 premultiplied images, cut to both images' bounds.
// With `changed`, the rows whose pixels really changed are added to it.
void CopyPixels(const QImage& src, int srcX, int srcY, QImage& dst, int dstX, int dstY,
                int width, int height, QRect* changed = nullptr);

}  // namespace tolvar
