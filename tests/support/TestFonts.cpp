/*
 * Writes a fontconfig file that admits just the listed font files, points the process at it
 * through the environment, and later checks what Qt actually resolves. The file goes under the
 * temporary folder, so TMPDIR must already name the private home. Fontconfig reads the variables
 * when it loads its configuration, so installing must come before the first font lookup. Either
 * step ends the process with status 2 on a problem, before a test can measure text with the wrong
 * font.
 */
#include "support/TestFonts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>

#include <cstdio>
#include <cstdlib>

namespace zenquil::testing {

namespace {

// Regular and bold of both faces; italics are slanted from these, as on a machine without the
// oblique files.
const char* const kFiles[] = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf",
                              "DejaVuSansMono-Bold.ttf"};

[[noreturn]] void fail(const QString& message)
{
    std::fprintf(stderr, "test fonts: %s\n", qPrintable(message));
    std::exit(2);
}

} // namespace

void TestFonts::install()
{
    const QString directory = QString::fromLatin1(kDirectory);
    QString accepted;
    // The folder may hold other faces too, so each file is checked and accepted by its full path
    // rather than by folder.
    for (const char* name : kFiles) {
        const QString path = directory + QLatin1Char('/') + QLatin1String(name);
        if (!QFileInfo(path).isFile())
            fail(path + QStringLiteral(" is missing (scripts/install-deps.sh installs fonts-dejavu-core)"));
        // Paths are escaped because they become XML text, where a bare & or < would break the
        // file.
        accepted += QStringLiteral("      <glob>%1</glob>\n").arg(path.toHtmlEscaped());
    }
    // In the process's private home, gone with it.
    const QString root = QDir::tempPath() + QStringLiteral("/fontconfig");
    const QString cache = root + QStringLiteral("/cache");
    if (!QDir().mkpath(cache))
        fail(QStringLiteral("cannot create ") + cache);
    const QString mono = QString::fromLatin1(kMonospaced).toHtmlEscaped();
    const QString sans = QString::fromLatin1(kProportional).toHtmlEscaped();
    // No system configuration is read: no other folder, alias or rendering rule of the machine.
    const QString config =
        QStringLiteral("<?xml version=\"1.0\"?>\n"
                       "<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
                       "<fontconfig>\n"
                       "  <dir>%1</dir>\n"
                       "  <cachedir>%2</cachedir>\n"
                       "  <selectfont>\n"
                       "    <acceptfont>\n%3    </acceptfont>\n"
                       "    <rejectfont><glob>*</glob></rejectfont>\n"
                       "  </selectfont>\n"
                       "  <alias binding=\"same\"><family>monospace</family><prefer><family>%4</family></prefer></alias>\n"
                       "  <alias binding=\"same\"><family>sans-serif</family><prefer><family>%5</family></prefer></alias>\n"
                       "  <alias binding=\"same\"><family>serif</family><prefer><family>%5</family></prefer></alias>\n"
                       "  <!-- Any other family asked for (a desktop theme's) ends with the proportional face. -->\n"
                       "  <match target=\"pattern\"><edit name=\"family\" mode=\"append_last\"><string>%5</string></edit></match>\n"
                       "</fontconfig>\n")
            .arg(directory.toHtmlEscaped(), cache.toHtmlEscaped(), accepted, mono, sans);
    const QString file = root + QStringLiteral("/fonts.conf");
    QFile out(file);
    // The write may only fill a buffer; flush() brings out a failure such as a full disk while it
    // can still be reported.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(config.toUtf8()) < 0 || !out.flush())
        fail(QStringLiteral("cannot write ") + file);
    out.close();
    qputenv("FONTCONFIG_FILE", QFile::encodeName(file));
    // Inherited values could still affect how files are found: a sysroot, for example, is put in
    // front of the configured paths.
    qunsetenv("FONTCONFIG_PATH");
    qunsetenv("FONTCONFIG_SYSROOT");
}

void TestFonts::verify()
{
    // Pairs each system font role with the family it has to resolve to.
    const struct {
        QFontDatabase::SystemFont font;
        const char* family;
    } expected[] = {{QFontDatabase::FixedFont, kMonospaced}, {QFontDatabase::GeneralFont, kProportional}};
    for (const auto& e : expected) {
        // Two roles in two weights make four lookups, matching the four files; comparing the
        // family alone would miss a bold that fell back to regular.
        for (const bool bold : {false, true}) {
            QFont font = QFontDatabase::systemFont(e.font);
            // A size in pixels does not depend on the screen's resolution.
            font.setPixelSize(13);
            font.setBold(bold);
            // QFontInfo describes the font that was matched, while QFont only repeats the request.
            const QFontInfo info(font);
            if (info.family() != QLatin1String(e.family) || info.bold() != bold)
                fail(QStringLiteral("\"%1\"%2 resolves to \"%3\" %4, not to \"%5\"")
                         .arg(font.family(), bold ? QStringLiteral(" bold") : QString(), info.family(),
                              info.styleName(), QLatin1String(e.family)));
        }
    }
}

} // namespace zenquil::testing
