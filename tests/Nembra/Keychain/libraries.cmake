set(NB_SUITE_LIBRARIES nembra_model)
set(NB_SUITE_WRAPPER ${CMAKE_CURRENT_LIST_DIR}/keyring-session)
