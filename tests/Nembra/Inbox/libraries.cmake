set(NB_SUITE_LIBRARIES nembra_model nbfixture)
