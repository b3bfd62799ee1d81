# The Chinese catalogue corvane_zh_CN.ts holds every translatable text of the product: the tr()
# texts of its sources and the texts of its forms. lupdate keeps it in step with them:
#
#     cmake --build build --target update_translations
#
# adds new texts (unfinished, for a translator to fill in), drops texts no source uses any more
# and refreshes the locations. resources/CMakeLists.txt compiles the catalogue into the program.
# A second lupdate run at build time writes the texts the sources ask for into a scratch
# catalogue in the build tree, which test_catalogue holds against the real one.

set(corvane_catalogue ${CMAKE_CURRENT_LIST_DIR}/corvane_zh_CN.ts)
set(CORVANE_TEXTS_FROM_SOURCES ${CMAKE_BINARY_DIR}/catalogue/texts_from_sources.ts)

# The product's libraries and program; tools and tests are never translated.
set(translated_sources)
set(include_paths)
foreach(target IN ITEMS corvane_app corvane_agent corvane_settings corvane_logviewer corvane_ui corvane)
    get_target_property(sources ${target} SOURCES)
    get_target_property(directory ${target} SOURCE_DIR)
    list(APPEND include_paths "-I${directory}")
    foreach(source IN LISTS sources)
        if(source MATCHES "\\.(cpp|h|ui)$")
            cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${directory})
            list(APPEND translated_sources ${source})
        endif()
    endforeach()
endforeach()
list(REMOVE_DUPLICATES include_paths)

# lupdate reads its files and include paths from a list, one a line.
set(source_list ${CMAKE_BINARY_DIR}/catalogue/sources.lst)
list(JOIN translated_sources "\n" source_lines)
list(JOIN include_paths "\n" include_lines)
file(GENERATE OUTPUT ${source_list} CONTENT "${include_lines}\n${source_lines}\n")

add_custom_target(update_translations
    COMMAND Qt6::lupdate -locations relative -no-obsolete @${source_list} -ts ${corvane_catalogue}
    COMMENT "Updating ${corvane_catalogue} from the sources"
    VERBATIM)

add_custom_command(OUTPUT ${CORVANE_TEXTS_FROM_SOURCES}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${CORVANE_TEXTS_FROM_SOURCES}
    COMMAND Qt6::lupdate -silent -locations absolute @${source_list} -ts ${CORVANE_TEXTS_FROM_SOURCES}
    DEPENDS ${translated_sources} ${source_list}
    COMMENT "Collecting the translatable texts of the sources"
    VERBATIM)
add_custom_target(corvane_texts_from_sources DEPENDS ${CORVANE_TEXTS_FROM_SOURCES})
