# The distribution's metadata beside the installed package, as pip writes it for a wheel:
# halvo-VERSION.dist-info with METADATA, entry_points.txt and top_level.txt. With it
# importlib.metadata knows halvo and its version, and pytest loads the plugin halvo.testing by
# its pytest11 entry point, without -p. The name, summary, Python floor and entry point are read
# from python/pyproject.toml, the wheel's source of them, so that both installs say the same.
# There is no RECORD: pip then leaves the files to whoever installed them (cmake, dpkg).
file(READ ${PROJECT_SOURCE_DIR}/python/pyproject.toml halvo_pyproject)
foreach(key name description requires-python)
  if(NOT halvo_pyproject MATCHES "\n${key} = \"([^\"]*)\"")
    message(FATAL_ERROR "python/pyproject.toml: no ${key} = \"...\" for the installed dist-info")
  endif()
  set(halvo_dist_${key} "${CMAKE_MATCH_1}")
endforeach()
if(NOT halvo_pyproject MATCHES "\n\\[project\\.entry-points\\.pytest11\\]\n([a-z]+) = \"([a-z._]+)\"")
  message(FATAL_ERROR "python/pyproject.toml: no [project.entry-points.pytest11] entry for the installed dist-info")
endif()
set(halvo_dist_entry_point "${CMAKE_MATCH_1} = ${CMAKE_MATCH_2}")
set(halvo_dist_classifiers "")
if(halvo_pyproject MATCHES "\nclassifiers = \\[([^\n]*)\\]")
  string(REGEX MATCHALL "\"[^\"]*\"" halvo_classifiers "${CMAKE_MATCH_1}")
  foreach(classifier IN LISTS halvo_classifiers)
    string(REPLACE "\"" "" classifier "${classifier}")
    string(APPEND halvo_dist_classifiers "Classifier: ${classifier}\n")
  endforeach()
endif()

set(halvo_dist_info ${PROJECT_BINARY_DIR}/package/${halvo_dist_name}-${PROJECT_VERSION}.dist-info)
file(WRITE ${halvo_dist_info}/METADATA "Metadata-Version: 2.1
Name: ${halvo_dist_name}
Version: ${PROJECT_VERSION}
Summary: ${halvo_dist_description}
Requires-Python: ${halvo_dist_requires-python}
${halvo_dist_classifiers}")
file(WRITE ${halvo_dist_info}/entry_points.txt "[pytest11]\n${halvo_dist_entry_point}\n")
file(WRITE ${halvo_dist_info}/top_level.txt "halvo\n")
install(DIRECTORY ${halvo_dist_info} DESTINATION ${HALVO_INSTALL_PYTHONDIR} COMPONENT Python)
