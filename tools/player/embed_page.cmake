# Makes report.html.in into a header holding it as one string (kReportPage).
# cmake -DINPUT=report.html.in -DOUTPUT=report_page.h -P embed_page.cmake
file(READ ${INPUT} text)
file(WRITE ${OUTPUT}.partial "// Made by the build from tools/player/report.html.in.\n#pragma once\n"
                             "constexpr char kReportPage[] = R\"lumenfall_page(${text})lumenfall_page\";\n")
file(RENAME ${OUTPUT}.partial ${OUTPUT})
