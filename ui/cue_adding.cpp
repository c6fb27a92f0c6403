#include "ui/cue_adding.h"

#include <QFile>
#include <QObject>

#include "probe/cue_sheet.h"
#include "probe/image_adding.h"

namespace fs = std::filesystem;

std::optional<CueChoice> ChooseCueAdding(QWidget* parent, const UiSeams& seams, const Settings& settings,
                                         bool& tracksUntilClosed, const std::vector<fs::path>& paths) {
  CueChoice choice;
  choice.gaps = static_cast<GapPlacement>(std::min<uint16_t>(settings.cueGaps, 2));
  choice.imagesAsTracks = settings.cueAlwaysTracks || tracksUntilClosed;
  if (choice.imagesAsTracks || !seams.question) return choice;
  for (const fs::path& path : paths) {
    std::error_code error;
    if (fs::is_directory(path, error) || HasCueExtension(path) || !ImageHasSheet(path)) continue;
    const QString name = QFile::decodeName(QByteArray::fromStdString(path.filename().string()));
    const QString text =
        QObject::tr("%1 has a CUE sheet. Add its tracks?\n\nYes: as tracks\nNo: as one file\n"
                    "Yes to All: as tracks until the program closes (Options \u2192 CUE sheets keeps it)\n"
                    "Cancel: add nothing")
            .arg(name);
    const auto answer = seams.question(parent, text, QObject::tr("Disc image"),
                                       QMessageBox::Yes | QMessageBox::No | QMessageBox::YesToAll |
                                           QMessageBox::Cancel,
                                       QMessageBox::Yes);
    // Esc and the close box answer Cancel: the user did not say "one file".
    if (answer != QMessageBox::Yes && answer != QMessageBox::No && answer != QMessageBox::YesToAll)
      return std::nullopt;
    choice.imagesAsTracks = answer != QMessageBox::No;
    if (answer == QMessageBox::YesToAll) tracksUntilClosed = true;
    break;  // once per add
  }
  return choice;
}
