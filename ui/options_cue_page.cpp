#include "ui/options_cue_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>

OptionsCuePage::OptionsCuePage(Settings& settings, QWidget* parent) : QWidget(parent) {
  auto* gaps = new QComboBox(this);
  gaps->setObjectName(QStringLiteral("cueGaps"));
  gaps->addItem(tr("At the end of the track before"));
  gaps->addItem(tr("At the start of the next track"));
  gaps->addItem(tr("Leave gaps out"));
  gaps->setCurrentIndex(std::min<int>(settings.cueGaps, 2));
  connect(gaps, &QComboBox::currentIndexChanged, this,
          [&settings](int index) { settings.cueGaps = static_cast<uint16_t>(std::max(index, 0)); });

  auto* always = new QCheckBox(tr("Always add disc images with a CUE sheet as tracks"), this);
  always->setObjectName(QStringLiteral("cueAlwaysTracks"));
  always->setChecked(settings.cueAlwaysTracks);
  connect(always, &QCheckBox::toggled, this, [&settings](bool on) { settings.cueAlwaysTracks = on; });

  auto* layout = new QFormLayout(this);
  layout->addRow(tr("Gaps between tracks:"), gaps);
  layout->addRow(always);
}
