#include "qttranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "platform/os/text/codepage.h"

namespace forms {

namespace {

// Names the translator this unit installed, so that a later call replaces it.
constexpr char kTranslatorName[] = "forms-qt-translations";

}  // namespace

bool LoadQtTranslations(const QLocale& locale) {
  QCoreApplication* application = QCoreApplication::instance();
  if (application == nullptr) {
    return false;
  }
  if (auto* previous = application->findChild<QTranslator*>(QLatin1String(kTranslatorName),
                                                            Qt::FindDirectChildrenOnly)) {
    QCoreApplication::removeTranslator(previous);
    delete previous;
  }
  if (locale.language() == QLocale::C || locale.language() == QLocale::English) {
    return true;  // Qt's texts are English already
  }
  auto* translator = new QTranslator(application);  // goes with the application
  translator->setObjectName(QLatin1String(kTranslatorName));
  // Only the widgets' own module: the catalogue "qt" would pull in every module's.
  if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  QCoreApplication::installTranslator(translator);
  return true;
}

bool LoadQtTranslations() {
  return LoadQtTranslations(QLocale(QString::fromStdString(os::UserLocaleName())));
}

}  // namespace forms
