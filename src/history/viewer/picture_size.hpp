#pragma once
// The size a picture export is drawn at, asked for each time: width and height in pixels, from
// 800 × 300 (the smallest at which every pane keeps three labelled values) to 16000 × 16000,
// 1600 × 900 at first and then the last size used.

#include <QDialog>
#include <QSize>

class QSpinBox;

namespace quvo::history {

inline constexpr QSize kDefaultPictureSize{1600, 900};
inline constexpr QSize kSmallestPictureSize{800, 300};
inline constexpr QSize kLargestPictureSize{16000, 16000};

class PictureSizeDialog : public QDialog {
    Q_OBJECT

  public:
    explicit PictureSizeDialog(QSize size, QWidget* parent = nullptr);
    QSize pictureSize() const;

  private:
    QSpinBox* width_ = nullptr;
    QSpinBox* height_ = nullptr;
};

// The last size used, kept in the settings file at `path`; the default where none is kept.
QSize rememberedPictureSize(const QString& path);
void rememberPictureSize(const QString& path, QSize size);
// The viewer's own settings file: quvo-history.ini in the user's configuration folder.
QString defaultSettingsPath();

}  // namespace quvo::history
