int logoPitch = 0;  // TEMPORARY until demo_data.cpp lands
