# What every target of ours shares: the warning policy, unity batches and precompiled headers.
# A clean build otherwise parses the standard, Qt, QCoro and GoogleTest headers once per file,
# which is most of its time.

# Third-party headers only: a change of ours never rebuilds a precompiled header.
set(ZENQUIL_PCH_CORE
  <algorithm> <atomic> <chrono> <deque> <functional> <map> <memory> <mutex> <optional> <utility>
  <variant> <vector>
  <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QJsonArray>
  <QJsonDocument> <QJsonObject> <QJsonValue> <QList> <QMap> <QObject> <QPointer> <QProcess>
  <QProcessEnvironment> <QRegularExpression> <QSet> <QString> <QStringDecoder> <QStringList>
  <QTimer> <QUrl> <QUuid> <QVariant>
  <QCoroSignal> <QCoroTask>)
set(ZENQUIL_PCH_WIDGETS ${ZENQUIL_PCH_CORE}
  <QApplication> <QCheckBox> <QColor> <QDialog> <QHBoxLayout> <QLabel> <QLineEdit> <QMenu>
  <QPainter> <QPushButton> <QScrollArea> <QToolButton> <QVBoxLayout> <QWidget>)
set(ZENQUIL_PCH_TESTS <gtest/gtest.h> <QSignalSpy> <QTemporaryDir> <QTest> <thread>)

# zenquil_target(NAME [UNITY] [MOC_PCH] [PCH header...] [PCH_FROM target])
# UNITY compiles the sources in batches. PCH precompiles the headers for this target; PCH_FROM
# uses another target's, which is sound only when both compile with the same flags (GCC warns
# with -Winvalid-pch, an error under ZENQUIL_WERROR, when they differ). MOC_PCH: the target's
# moc output (its headers' QObjects) compiles with the precompiled headers too.
function(zenquil_target name)
  cmake_parse_arguments(ARG "UNITY;MOC_PCH" "PCH_FROM" "PCH" ${ARGN})
  if(ZENQUIL_WERROR)
    target_compile_options(${name} PRIVATE -Werror)
  endif()
  if(ARG_UNITY AND ZENQUIL_UNITY_BUILD)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ZENQUIL_UNITY_BATCH_SIZE})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # GCC takes the sources a batch includes for headers, and so warns that their coroutine
      # frames hold anonymous-namespace types, which a source file may well do.
      target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
  if(ZENQUIL_PRECOMPILED_HEADERS)
    if(ARG_PCH_FROM)
      target_precompile_headers(${name} REUSE_FROM ${ARG_PCH_FROM})
    elseif(ARG_PCH)
      target_precompile_headers(${name} PRIVATE ${ARG_PCH})
    endif()
    # Most targets moc nothing in their headers, and their moc file is empty: with the
    # precompiled header it still took 5 to 60 s each on two cores, without it none.
    get_target_property(automoc ${name} AUTOMOC)
    if(automoc AND NOT ARG_MOC_PCH AND (ARG_PCH_FROM OR ARG_PCH))
      set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/mocs_compilation.cpp
        PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endif()
endfunction()
