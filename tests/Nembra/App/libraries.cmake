# GuiPrivate for the platform's accessibility switch, which a reader's bridge flips and no public call does.
find_package(Qt6 REQUIRED COMPONENTS Test Gui)
set(NB_SUITE_LIBRARIES nembra_app Qt6::Test Qt6::GuiPrivate)
