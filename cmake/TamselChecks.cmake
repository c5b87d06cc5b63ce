# Checks of the layering and of the headers, run by CTest.

# --- The layer rule -----------------------------------------------------------------------------
# Each probe is one generated source that includes one header, compiled with the include path and
# libraries of one layer. An include the layer must not make (a layer above it, or one beside it
# that it does not name) must fail because the header is not found at all; each layer's control
# probe includes a header from a layer it uses and must compile. The probes are not part of the
# build; their tests build them one at a time.
function(tamsel_layer_probe layer header expect)
  string(MAKE_C_IDENTIFIER "${layer}_${header}" id)
  set(source ${CMAKE_BINARY_DIR}/layer_probes/${id}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "#include \"${header}\"\n")
  add_library(probe_${id} OBJECT EXCLUDE_FROM_ALL ${source})
  target_link_libraries(probe_${id} PRIVATE ${layer})
  set(test layers.${layer}.${expect}.${header})
  add_test(NAME ${test} COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target probe_${id})
  # Only one build runs in the build tree at a time.
  set_tests_properties(${test} PROPERTIES RESOURCE_LOCK build_tree TIMEOUT 300)
  if(expect STREQUAL "refuses")
    # GCC and Clang word the missing header apart.
    set_tests_properties(${test} PROPERTIES PASS_REGULAR_EXPRESSION
                         "${header}: No such file or directory;'${header}' file not found")
  endif()
endfunction()

if(TAMSEL_BUILD_TESTS)
  set(layer_cases
      # layer                 wrong-way include                         include from below
      "tamsel_platform|tolms/core/url.hpp|platform/json.hpp"
      "tolms_core|tolms/constraints/input_constraints.hpp|platform/json.hpp"
      "tolms_wire|tolms/models/model.hpp|tolms/core/url.hpp"
      "tolms_constraints|tolms/pipeline/pipeline_context.hpp|tolms/core/pipeline_input.hpp"
      "tolms_pipeline|tolms/models/model.hpp|tolms/constraints/input_constraints.hpp"
      "tolms_models|tolms/run/provider.hpp|tolms/pipeline/pipeline_runner.hpp"
      "tolms_run|tolms/providers/openai_provider.hpp|tolms/models/model.hpp"
      "tolms_providers|tolms/facade/tolms.hpp|tolms/wire/openai_records.hpp"
      "tolms|records/ruck.hpp|tolms/providers/openai_provider.hpp"
      "tamsel_records|canvas/model/shape.hpp|tolms/facade/tolms.hpp"
      "tamsel_records|generation/generate_enable_rule.hpp|records/ruck.hpp"
      "tamsel_records|libsecret/secret.h|records/ruck.hpp"
      "tamsel_workspace|canvas/model/shape.hpp|records/ruck.hpp"
      "tamsel_canvas_model|generation/generate_enable_rule.hpp|workspace/workspace.hpp"
      "tamsel_canvas_model|accounts/keychain/keychain.hpp|workspace/workspace.hpp"
      "tamsel_canvas_model|jobs/ruck_executor.hpp|workspace/workspace.hpp"
      "tamsel_accounts|canvas/model/shape.hpp|records/credential_query.hpp"
      "tamsel_accounts|workspace/workspace.hpp|records/credential_query.hpp"
      "tamsel_accounts|jobs/ruck_executor.hpp|records/credential_query.hpp"
      "tamsel_jobs|clients/google/gemini_vocabulary.hpp|workspace/workspace.hpp"
      "tamsel_jobs|generation/generate_enable_rule.hpp|workspace/workspace.hpp"
      "tamsel_jobs|accounts/api_authenticator.hpp|workspace/workspace.hpp"
      "tamsel_jobs|canvas/model/shape.hpp|workspace/workspace.hpp"
      "tamsel_clients|generation/ruck_generation_workflow.hpp|jobs/ruck_executor.hpp"
      "tamsel_clients|canvas/model/shape.hpp|accounts/api_authenticator.hpp"
      "tamsel_clients|libsecret/secret.h|jobs/ruck_executor.hpp"
      "tamsel_generation|canvas/bridge/canvas_web_view.hpp|canvas/model/canvas_state_model.hpp"
      "tamsel_generation|gtkmm.h|clients/openai_runway/openai_ruck_executor.hpp"
      "tamsel_generation|libsecret/secret.h|canvas/model/canvas_state_model.hpp"
      "tamsel_replay|canvas/bridge/canvas_web_view.hpp|canvas/model/snapshot_processor.hpp"
      "tamsel_replay|generation/generate_enable_rule.hpp|canvas/model/snapshot_processor.hpp"
      "tamsel_platform_ui|records/tolm.hpp|platform/json.hpp"
      "tamsel_canvas_bridge|app/kivoden_app.hpp|canvas/model/canvas_state_model.hpp"
      "tamsel_canvas_bridge|accounts/keychain/keychain.hpp|canvas/model/canvas_state_model.hpp"
      "tamsel_canvas_bridge|clients/openai_runway/openai_ruck_executor.hpp|canvas/model/canvas_state_model.hpp"
      "tamsel_canvas_bridge|generation/ruck_generation_workflow.hpp|canvas/model/canvas_state_model.hpp"
      "tamsel_views|app/kivoden_app.hpp|platform/ui/app_icon.hpp"
      "tamsel_views|canvas/bridge/canvas_web_view.hpp|platform/ui/app_icon.hpp"
      "tamsel_views|ui/settings/ai_consent.hpp|platform/ui/app_icon.hpp"
      "tamsel_settings|ui/toolbar/toolbar_action.hpp|accounts/api_authenticator.hpp"
      "tamsel_settings|generation/toggle_settings.hpp|accounts/api_authenticator.hpp"
      "tamsel_settings|canvas/bridge/canvas_web_view.hpp|accounts/api_authenticator.hpp"
      "tamsel_toolbar|generation/toggle_settings.hpp|ui/settings/ai_consent.hpp"
      "tamsel_toolbar|clients/google/media_dimension_settings.hpp|ui/settings/ai_consent.hpp"
      "tamsel_toolbar|canvas/bridge/canvas_web_view.hpp|ui/settings/ai_consent.hpp"
      "tamsel_toolbar|app/kivoden_app.hpp|ui/settings/ai_consent.hpp"
      "tamsel_canvas_bridge|ui/toolbar/toolbar_action.hpp|canvas/model/canvas_state_model.hpp"
      "tamsel_canvas_bridge|ui/settings/ai_consent.hpp|canvas/model/canvas_state_model.hpp"
      "tamsel_canvas_bridge|ui/feature_discovery/feature_discovery_state.hpp|canvas/model/canvas_state_model.hpp"
      "tamsel_app|libsecret/secret.h|canvas/bridge/canvas_web_view.hpp")
  set(controlled)
  foreach(case IN LISTS layer_cases)
    string(REPLACE "|" ";" parts "${case}")
    list(GET parts 0 layer)
    list(GET parts 1 wrong)
    list(GET parts 2 allowed)
    tamsel_layer_probe(${layer} ${wrong} refuses)
    if(NOT layer IN_LIST controlled)
      tamsel_layer_probe(${layer} ${allowed} accepts)
      list(APPEND controlled ${layer})
    endif()
  endforeach()
endif()

# --- Headers that compile on their own ----------------------------------------------------------
# With TAMSEL_CHECK_HEADERS every header of every layer is compiled alone, without a precompiled
# header: one generated source per header that includes only it, with its layer's include path.
# A header that leans on what its includer happened to include first fails here.
if(TAMSEL_CHECK_HEADERS)
  get_property(layers GLOBAL PROPERTY TAMSEL_LAYERS)
  add_custom_target(tamsel_header_check ALL)
  foreach(layer IN LISTS layers)
    get_property(headers TARGET ${layer} PROPERTY TAMSEL_HEADERS)
    set(sources)
    foreach(header IN LISTS headers)
      set(source ${CMAKE_BINARY_DIR}/header_check/${header}.cpp)
      file(CONFIGURE OUTPUT ${source} CONTENT "#include \"${header}\"\n")
      list(APPEND sources ${source})
    endforeach()
    if(sources)
      add_library(${layer}_header_check OBJECT ${sources})
      target_link_libraries(${layer}_header_check PRIVATE ${layer})
      set_target_properties(${layer}_header_check PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
      # Declarations only: no code worth optimising or debugging.
      target_compile_options(${layer}_header_check PRIVATE -O0 -g0)
      tamsel_warnings(${layer}_header_check)
      add_dependencies(tamsel_header_check ${layer}_header_check)
    endif()
  endforeach()
endif()
