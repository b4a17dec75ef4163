set(NB_SUITE_LIBRARIES nembra_voice_views nbfixture)
set(NB_SUITE_WRAPPER ${CMAKE_CURRENT_LIST_DIR}/pulse-session)
